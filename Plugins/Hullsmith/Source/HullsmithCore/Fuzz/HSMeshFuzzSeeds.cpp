// Writes the seed corpus of hullsmith_mesh_fuzz into a folder: a closed box, the same box open on one side,
// two boxes sharing a corner, a box listed twice with welded copies, and each again with the option and
// reader flags, so the fuzzer starts on every path of the clean-up.
#include "HSMeshFuzzInput.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using FBytes = std::vector<uint8_t>;

// A box of the fuzz grid (coordinates in sixteenths) at Offset, with its 12 triangles (Skip of them left
// out from the end, to open it).
void AddBox(std::vector<int> & Coordinates, std::vector<int>& Corners, int Offset, int Side, int Skip)
{
	const int Base = static_cast<int>(Coordinates.size() / 3);
	for (int I = 0; I < 8; ++I)
	{
		Coordinates.push_back(Offset + ((I & 1) ? Side : 0));
		Coordinates.push_back(Offset + ((I & 2) ? Side : 0));
		Coordinates.push_back(Offset + ((I & 4) ? Side : 0));
	}
	static const int Faces[12][3] = {{0, 1, 5}, {0, 5, 4}, {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2},
									 {1, 3, 7}, {1, 7, 5}, {4, 5, 7}, {4, 7, 6}, {0, 2, 3}, {0, 3, 1}};
	for (int F = 0; F < 12 - Skip; ++F)
	{
		for (int K = 0; K < 3; ++K)
		{
			Corners.push_back(Base + Faces[F][K]);
		}
	}
}

FBytes Encode(uint8_t Flags, const std::vector<int>& Coordinates, const std::vector<int>& Corners)
{
	const int NumVertices = static_cast<int>(Coordinates.size() / 3);
	FBytes Bytes = {Flags, static_cast<uint8_t>(NumVertices), static_cast<uint8_t>(Corners.size() / 3)};
	for (const int Coordinate : Coordinates)
	{
		Bytes.push_back(static_cast<uint8_t>(static_cast<int8_t>(Coordinate)));
	}
	for (size_t I = 0; I < Corners.size(); I += 3)
	{
		for (size_t K = 0; K < 3; ++K)
		{
			Bytes.push_back(static_cast<uint8_t>(Corners[I + K] + 1)); // the reader subtracts one
		}
		Bytes.push_back(255); // keep the triangle in a dynamic mesh
	}
	// Attribute choice, selection and options bytes; unused ones are harmless.
	for (const uint8_t Byte : {uint8_t(0x1f), uint8_t(3), uint8_t(0), uint8_t(2), uint8_t(5), uint8_t(1), uint8_t(132)})
	{
		Bytes.push_back(Byte);
	}
	return Bytes;
}

} // namespace

int main(int argc, char** argv)
{
	if (argc != 2)
	{
		std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
		return 2;
	}
	std::vector<FBytes> Seeds;
	const uint8_t FlagSets[] = {0, hs_mesh_fuzz::AnalyzeBoundaries, hs_mesh_fuzz::AnalyzeBoundaries | hs_mesh_fuzz::CapHoles,
								hs_mesh_fuzz::DynamicMesh | hs_mesh_fuzz::AnalyzeBoundaries | hs_mesh_fuzz::Selection};
	for (const uint8_t Flags : FlagSets)
	{
		std::vector<int> Coordinates;
		std::vector<int> Corners;
		AddBox(Coordinates, Corners, 0, 16, 0);
		Seeds.push_back(Encode(Flags, Coordinates, Corners));
		Coordinates.clear();
		Corners.clear();
		AddBox(Coordinates, Corners, 0, 16, 2);
		Seeds.push_back(Encode(Flags, Coordinates, Corners));
		AddBox(Coordinates, Corners, 16, 16, 0);
		Seeds.push_back(Encode(Flags, Coordinates, Corners));
		Coordinates.clear();
		Corners.clear();
		AddBox(Coordinates, Corners, 0, 16, 0);
		AddBox(Coordinates, Corners, 0, 16, 0);
		Seeds.push_back(Encode(Flags | hs_mesh_fuzz::Attributes | hs_mesh_fuzz::RawOptions, Coordinates, Corners));
	}
	for (size_t I = 0; I < Seeds.size(); ++I)
	{
		const std::string Path = std::string(argv[1]) + "/seed-" + std::to_string(I);
		FILE* File = std::fopen(Path.c_str(), "wb");
		if (File == nullptr || std::fwrite(Seeds[I].data(), 1, Seeds[I].size(), File) != Seeds[I].size())
		{
			std::fprintf(stderr, "cannot write %s\n", Path.c_str());
			if (File != nullptr)
			{
				std::fclose(File);
			}
			return 1;
		}
		std::fclose(File);
	}
	return 0;
}
