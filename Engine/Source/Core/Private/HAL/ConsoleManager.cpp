/*
 * Holds the console variables by name and lets code or a typed line read and change them. The
 * manager owns each variable in AllObjects, and ObjectsByName points into that list; one mutex
 * guards both. Variables keep their value in an atomic, so reading or setting one does not take
 * the manager's lock. A typed line goes through ProcessUserConsoleInput, which looks up the name
 * and passes the rest to Set as text.
 */
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Containers/Map.h"
#include "HAL/IConsoleManager.h"

namespace
{
template <typename T>
class TConsoleVariable final : public IConsoleVariable
{
	std::atomic<T> Value;
	FString Help;
	EConsoleVariableFlags Flags;
	mutable std::mutex HelpMutex;

public:
	TConsoleVariable(T DefaultValue, const TCHAR* InHelp, uint32 InFlags)
		: Value(DefaultValue), Help(InHelp), Flags(static_cast<EConsoleVariableFlags>(InFlags))
	{
	}

	const TCHAR* GetHelp() const override
	{
		std::lock_guard Lock(HelpMutex);
		return *Help;
	}
	void SetHelp(const TCHAR* InHelp) override
	{
		std::lock_guard Lock(HelpMutex);
		Help = InHelp;
	}
	EConsoleVariableFlags GetFlags() const override { return Flags; }

	void Set(const TCHAR* InValue, EConsoleVariableFlags SetBy) override
	{
		const char* Text = InValue ? InValue : "";
		if constexpr (std::is_same_v<T, int32>)
		{
			// Integers read as numbers; a fractional text truncates, as the engine's parsing does.
			char* End = nullptr;
			const double Parsed = std::strtod(Text, &End);
			int32 NewValue = 0;
			// "1.9" stores 1, "12abc" stores 12 and "3000000000" stores MAX_int32. The limits are
			// tested first because casting a double outside the int32 range is undefined. Text
			// without a leading number stores 0, except for "true".
			if (End != Text && std::isfinite(Parsed))
				NewValue = Parsed >= 2147483647.0 ? MAX_int32 : (Parsed <= -2147483648.0 ? MIN_int32 : static_cast<int32>(Parsed));
			else if (FCString::Stricmp(Text, "true") == 0)
				NewValue = 1;
			Value.store(NewValue);
		}
		else
		{
			char* End = nullptr;
			const float Parsed = std::strtof(Text, &End);
			// Text that does not start with a number stores 0, since strtof then leaves End at
			// Text.
			Value.store(End != Text ? Parsed : 0.0f);
		}
	}
	int32 GetInt() const override
	{
		if constexpr (std::is_same_v<T, int32>)
			return Value.load();
		else
			return FMathTrunc(Value.load());
	}
	// An int32 beyond 24 bits may be rounded: 16777217 reads back as 16777216.
	float GetFloat() const override { return static_cast<float>(Value.load()); }
	FString GetString() const override
	{
		if constexpr (std::is_same_v<T, int32>)
			return FString::Printf("%d", Value.load());
		else
			return FString::SanitizeFloat(Value.load());
	}
	bool IsVariableInt() const override { return std::is_same_v<T, int32>; }
	bool IsVariableFloat() const override { return std::is_same_v<T, float>; }

private:
	static int32 FMathTrunc(float F)
	{
		// Written as a negated range test so that NaN, which fails each comparison, also ends up
		// here. The cast below is then defined: 2.9 gives 2 and -2.9 gives -2, while a value out
		// of range on either side gives MIN_int32.
		if (!(F > -2147483649.0f && F < 2147483648.0f))
			return MIN_int32;
		return static_cast<int32>(F);
	}
};

class FConsoleManager final : public IConsoleManager
{
	mutable std::mutex Mutex;
	TMap<FString, IConsoleObject*> ObjectsByName; // FString keys compare ignoring case
	// Every variable ever made: unregistering only forgets the name, so holders never dangle.
	std::vector<std::unique_ptr<IConsoleObject>> AllObjects;

	template <typename T>
	IConsoleVariable* Register(const TCHAR* Name, T DefaultValue, const TCHAR* Help, uint32 Flags)
	{
		checkf(Name && *Name, "A console variable needs a name");
		std::lock_guard Lock(Mutex);
		const FString Key(Name);
		// The first registration wins. Asking for the same name again, in whatever case, returns
		// the existing variable with its value, type and help unchanged.
		if (IConsoleObject** Existing = ObjectsByName.Find(Key))
		{
			IConsoleVariable* Variable = (*Existing)->AsVariable();
			checkf(Variable, "Console object '%s' exists and is not a variable", Name);
			return Variable;
		}
		// Ownership goes to AllObjects before the name is added, so the map holds plain pointers
		// that it must not delete.
		AllObjects.push_back(std::make_unique<TConsoleVariable<T>>(DefaultValue, Help ? Help : "", Flags));
		IConsoleVariable* Variable = static_cast<IConsoleVariable*>(AllObjects.back().get());
		ObjectsByName.Add(Key, Variable);
		return Variable;
	}

public:
	IConsoleVariable* RegisterConsoleVariable(const TCHAR* Name, int32 DefaultValue, const TCHAR* Help, uint32 Flags) override
	{
		return Register<int32>(Name, DefaultValue, Help, Flags);
	}
	IConsoleVariable* RegisterConsoleVariable(const TCHAR* Name, float DefaultValue, const TCHAR* Help, uint32 Flags) override
	{
		return Register<float>(Name, DefaultValue, Help, Flags);
	}
	// Searches by pointer, because an object does not know its own name. Holders can go on using
	// the variable, but registering the name again creates a separate one that they do not see.
	void UnregisterConsoleObject(IConsoleObject* Object, bool bKeepState) override
	{
		std::lock_guard Lock(Mutex);
		for (const auto& Pair : ObjectsByName)
		{
			if (Pair.Value == Object)
			{
				// Copied because Pair refers to the map's own storage, which Remove changes. For
				// the same reason the loop must not continue afterwards.
				const FString Key = Pair.Key;
				ObjectsByName.Remove(Key);
				return;
			}
		}
	}
	IConsoleObject* FindConsoleObject(const TCHAR* Name, bool bTrackFrequentCalls) const override
	{
		if (!Name)
			return nullptr;
		std::lock_guard Lock(Mutex);
		IConsoleObject* const* Found = ObjectsByName.Find(FString(Name));
		return Found ? *Found : nullptr;
	}
	IConsoleVariable* FindConsoleVariable(const TCHAR* Name, bool bTrackFrequentCalls) const override
	{
		// The mutex is not recursive, so the locking is left to FindConsoleObject.
		IConsoleObject* Object = FindConsoleObject(Name, bTrackFrequentCalls);
		return Object ? Object->AsVariable() : nullptr;
	}
	TArray<FString> GetConsoleVariableNames() const override
	{
		std::lock_guard Lock(Mutex);
		TArray<FString> Names;
		ObjectsByName.GetKeys(Names);
		return Names;
	}
	bool ProcessUserConsoleInput(const TCHAR* Input) override
	{
		if (!Input)
			return false;
		const FString Line = FString(Input).TrimStartAndEnd();
		FString Name, Value;
		// Accepts "name value" as well as "name=value". The line was trimmed beforehand, so a
		// leading blank cannot produce an empty name.
		if (!Line.Split(" ", &Name, &Value) && !Line.Split("=", &Name, &Value))
			return false;
		Value = Value.TrimStartAndEnd();
		IConsoleVariable* Variable = FindConsoleVariable(*Name.TrimStartAndEnd(), true);
		// An unknown name or a name without a value changes nothing and reports false.
		if (!Variable || Value.IsEmpty())
			return false;
		Variable->Set(*Value, ECVF_SetByConsole);
		return true;
	}
};
}

IConsoleManager& IConsoleManager::Get()
{
	// Never destroyed: variables stay readable from other objects' destructors at process exit.
	static FConsoleManager* Manager = new FConsoleManager;
	return *Manager;
}
