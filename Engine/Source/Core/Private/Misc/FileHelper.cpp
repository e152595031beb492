/*
 * Loads and saves whole text files and wraps std::filesystem for directory and file queries.
 * Failures come back as false or -1, with filesystem errors taken through std::error_code instead
 * of exceptions. The write functions create missing parent directories first.
 */
#include "Misc/FileHelper.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

bool MakeParent(const fs::path& File)
{
	std::error_code Error;
	const fs::path Parent = File.parent_path();
	// A bare file name has no parent and goes to the current directory.
	if (Parent.empty())
		return true;
	fs::create_directories(Parent, Error);
	// Asks for the end state, because create_directories also returns false when the directory
	// already exists.
	return fs::is_directory(Parent, Error);
}
}

bool FFileHelper::LoadFileToString(FString& Result, const TCHAR* Filename)
{
	if (!Filename)
		return false;
	std::error_code Error;
	if (!fs::is_regular_file(Filename, Error))
		return false;
	std::ifstream Stream(Filename, std::ios::binary);
	if (!Stream)
		return false;
	std::stringstream Buffer;
	Buffer << Stream.rdbuf();
	// Only the source stream is checked: inserting an empty file sets the fail bit on Buffer, yet
	// an empty file is a valid result.
	if (Stream.bad())
		return false;
	Result = FString(Buffer.str());
	return true;
}

bool FFileHelper::LoadFileToStringArray(TArray<FString>& Result, const TCHAR* Filename)
{
	FString Text;
	if (!LoadFileToString(Text, Filename))
		return false;
	Result.Reset();
	std::stringstream Stream(Text.ToStdString());
	std::string Line;
	// A final line break adds no extra empty entry: "a\r\nb\n" gives "a" and "b".
	while (std::getline(Stream, Line))
	{
		if (!Line.empty() && Line.back() == '\r')
			Line.pop_back();
		Result.Add(FString(Line));
	}
	return true;
}

bool FFileHelper::SaveStringToFile(const FString& String, const TCHAR* Filename)
{
	if (!Filename || !*Filename)
		return false;
	const fs::path Target(Filename);
	if (!MakeParent(Target))
		return false;
	static std::atomic<uint32> Counter{0};
	fs::path Temporary = Target;
	// The process id and counter keep simultaneous saves, from other threads or processes, on
	// separate temporary files. It sits beside the target because a rename cannot cross file
	// systems.
	Temporary += ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(Counter.fetch_add(1));
	{
		std::ofstream Stream(Temporary, std::ios::binary | std::ios::trunc);
		if (!Stream)
			return false;
		Stream << String.ToStdString();
		Stream.flush();
		if (!Stream)
		{
			std::error_code Ignored;
			fs::remove(Temporary, Ignored);
			return false;
		}
	}
	std::error_code Error;
	// The rename replaces the target in one step, so a reader sees the old or the new content and
	// a failed write leaves the old file in place.
	fs::rename(Temporary, Target, Error);
	if (Error)
	{
		fs::remove(Temporary, Error);
		return false;
	}
	return true;
}

bool FFileHelper::AppendLineToFile(const FString& Line, const TCHAR* Filename)
{
	if (!Filename || !*Filename || !MakeParent(fs::path(Filename)))
		return false;
	std::ofstream Stream(Filename, std::ios::binary | std::ios::app);
	Stream << Line.ToStdString() << '\n';
	return static_cast<bool>(Stream);
}

IFileManager& IFileManager::Get()
{
	static IFileManager Manager;
	return Manager;
}

bool IFileManager::MakeDirectory(const TCHAR* Path, bool bTree)
{
	if (!Path || !*Path)
		return false;
	std::error_code Error;
	// Without bTree the parent must already exist. A directory that is already there counts as
	// success in both cases.
	if (bTree)
		fs::create_directories(Path, Error);
	else
		fs::create_directory(Path, Error);
	return fs::is_directory(Path, Error);
}

bool IFileManager::DirectoryExists(const TCHAR* Path)
{
	std::error_code Error;
	return Path && fs::is_directory(Path, Error);
}

bool IFileManager::FileExists(const TCHAR* Path)
{
	std::error_code Error;
	return Path && fs::is_regular_file(Path, Error);
}

bool IFileManager::Delete(const TCHAR* Filename)
{
	std::error_code Error;
	// The regular-file test comes first because fs::remove would also delete an empty directory.
	return Filename && fs::is_regular_file(Filename, Error) && fs::remove(Filename, Error);
}

int64 IFileManager::FileSize(const TCHAR* Filename)
{
	std::error_code Error;
	if (!Filename || !fs::is_regular_file(Filename, Error))
		return -1;
	const auto Size = fs::file_size(Filename, Error);
	return Error ? -1 : int64(Size);
}
