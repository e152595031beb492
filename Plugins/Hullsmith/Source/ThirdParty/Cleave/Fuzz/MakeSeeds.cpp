// Writes the fuzz targets' small seed corpus, made in code. For the interface targets (the default): plain
// and perturbed boxes, two boxes, an L prism, broken meshes and settings at and beyond their limits. For
// the validation target: a sound tetrahedron and each kind of malformed record beside it.
//
//     cleave_fuzz_seeds OUTPUT-FOLDER [interface|validation]
#include "CleaveFuzzInput.h"

#include <string>

namespace {

using hs_fuzz::ByteWriter;

void Settings(ByteWriter& W, uint16_t Threshold, uint8_t MaxHulls, uint16_t Resolution, uint8_t Planes,
              uint8_t Iterations, uint8_t Depth, uint32_t Seed)
{
    W.U16(Threshold);
    W.U8(MaxHulls);
    W.U16(Resolution);
    W.U8(Planes);
    W.U8(Iterations);
    W.U8(Depth);
    W.U32(Seed);
}

void Perturbation(ByteWriter& W, int Count, uint32_t Seed)
{
    for (int I = 0; I < Count; ++I) {
        Seed = Seed * 1664525u + 1013904223u;
        W.U8(static_cast<uint8_t>(Seed >> 24));
    }
}

bool Write(const std::string& Folder, const std::string& Name, const std::vector<uint8_t>& Bytes)
{
    const std::string Path = Folder + "/" + Name;
    FILE* File = std::fopen(Path.c_str(), "wb");
    if (File == nullptr) {
        std::fprintf(stderr, "cleave_fuzz_seeds: cannot write %s\n", Path.c_str());
        return false;
    }
    const bool bOk = std::fwrite(Bytes.data(), 1, Bytes.size(), File) == Bytes.size();
    return std::fclose(File) == 0 && bOk;
}

// A record input: flags, settings as DecodeRecords reads them (a byte per setting), then a tetrahedron
// whose coordinate and index bytes the caller may spoil.
struct RecordSeed {
    uint16_t Flags = 0;
    uint8_t Threshold = 26;                               // 26/256, about 0.1
    uint8_t MaxHulls = 6 + (3 << 3);                      // 4
    uint8_t Resolution = 6 + (9 << 3);                    // 10
    uint8_t Planes = 6 + (2 << 3), Iterations = 6 + (2 << 3), Depth = 6; // 3, 3, 1
    std::vector<uint8_t> Options;                         // bytes after the seed when WithOptions
    std::vector<uint8_t> Coordinates = {128, 128, 128, 136, 128, 128, 128, 136, 128, 128, 128, 136};
    std::vector<uint8_t> Indices = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
    std::vector<uint8_t> Tail;
};

std::vector<uint8_t> Encode(const RecordSeed& Seed)
{
    ByteWriter W;
    W.U16(Seed.Flags);
    W.U8(Seed.Threshold);
    W.U8(Seed.MaxHulls);
    W.U8(Seed.Resolution);
    W.U8(Seed.Planes);
    W.U8(Seed.Iterations);
    W.U8(Seed.Depth);
    W.U32(77);
    for (uint8_t B : Seed.Options) {
        W.U8(B);
    }
    if (Seed.Flags & hs_fuzz::CancelSoon) {
        W.U8(5);
    }
    W.U8(static_cast<uint8_t>(Seed.Coordinates.size() / 3));
    W.U8(static_cast<uint8_t>(Seed.Indices.size() / 3));
    for (uint8_t B : Seed.Coordinates) {
        W.U8(B);
    }
    for (uint8_t B : Seed.Indices) {
        W.U8(B);
    }
    for (uint8_t B : Seed.Tail) {
        W.U8(B);
    }
    return W.Bytes;
}

bool WriteRecordSeeds(const std::string& Out)
{
    bool bOk = true;
    auto Put = [&](const std::string& Name, const RecordSeed& Seed) { bOk &= Write(Out, Name, Encode(Seed)); };
    RecordSeed Sound;
    Put("sound-tetrahedron", Sound);
    for (const auto& [Name, Flag] : std::vector<std::pair<std::string, uint16_t>>{
             {"null-mesh", hs_fuzz::NoMesh}, {"null-settings", hs_fuzz::NoSettings},
             {"null-vertices", hs_fuzz::NoVertices}, {"null-indices", hs_fuzz::NoIndices},
             {"cancelled", hs_fuzz::CancelSoon}, {"used-result", hs_fuzz::UsedResult},
             {"null-result", hs_fuzz::NullResult}, {"plain-run", hs_fuzz::PlainRun}}) {
        RecordSeed Seed;
        Seed.Flags = Flag;
        Put(Name, Seed);
    }
    {
        RecordSeed Seed; // more vertices than 32-bit indices reach
        Seed.Flags = hs_fuzz::HugeCounts;
        Seed.Tail = {1};
        Put("huge-vertex-count", Seed);
        Seed.Tail = {0x30};
        Put("huge-triangle-count", Seed);
    }
    {
        RecordSeed Seed; // parallel options: sound, too small, concurrency 0, no callback
        Seed.Flags = hs_fuzz::WithOptions;
        Seed.Options = {1 | 2 | (3 << 5)};
        Put("options-sound", Seed);
        Seed.Options = {2, 16};
        Put("options-too-small", Seed);
        Seed.Options = {1, 0, 0, 0, 0};
        Put("options-no-concurrency", Seed);
        Seed.Options = {1 | 2 | 4 | (3 << 5)};
        Put("options-no-callback", Seed);
    }
    for (uint8_t Hostile = 247; Hostile != 0; ++Hostile) {
        RecordSeed Seed; // NaN, infinities, the largest doubles, the least denormal, tiny and huge values
        Seed.Coordinates[4] = Hostile;
        if (Hostile == 247) {
            Seed.Coordinates.insert(Seed.Coordinates.begin() + 5, {0, 0, 0, 0, 0, 0, 0xf0, 0x7f}); // +inf
        }
        Put("coordinate-" + std::to_string(Hostile), Seed);
    }
    for (uint8_t Bad : {4, 253, 254, 255}) {
        RecordSeed Seed; // one past the vertices, -1, the least and the largest int32
        Seed.Indices[11] = Bad;
        Put("index-" + std::to_string(Bad), Seed);
    }
    {
        RecordSeed Seed; // repeated corners
        Seed.Indices[11] = 2;
        Put("repeated-index", Seed);
    }
    for (uint8_t Setting = 0; Setting < 6; ++Setting) {
        RecordSeed Seed; // each integer setting at 0, -1, past its largest, the least and largest int32
        uint8_t* Field[] = {&Seed.MaxHulls, &Seed.Resolution, &Seed.Planes, &Seed.Iterations, &Seed.Depth};
        if (Setting < 5) {
            for (uint8_t Kind = 0; Kind < 5; ++Kind) {
                *Field[Setting] = Kind;
                Put("setting-" + std::to_string(Setting) + "-" + std::to_string(Kind), Seed);
            }
        } else {
            for (uint8_t Kind = 0; Kind < 8; ++Kind) {
                Seed.Threshold = Kind; // 0, -0, negative, 1, just past 1, denormal, NaN, infinity
                Put("threshold-" + std::to_string(Kind), Seed);
            }
        }
    }
    return bOk;
}

} // namespace

int main(int Argc, char** Argv)
{
    const std::string Kind = Argc == 3 ? Argv[2] : "interface";
    if ((Argc != 2 && Argc != 3) || (Kind != "interface" && Kind != "validation")) {
        std::fprintf(stderr, "Usage: cleave_fuzz_seeds OUTPUT-FOLDER [interface|validation]\n");
        return 2;
    }
    const std::string Out = Argv[1];
    if (Kind == "validation") {
        return WriteRecordSeeds(Out) ? 0 : 1;
    }
    bool bOk = true;
    // Thresholds as the decoder reads them: 0 is 1, 65535 is 1e-4, 32768 about 0.01.
    {
        ByteWriter W; // a plain box, quick settings
        W.U8(1);
        Settings(W, 21000, 8, 399, 5, 11, 1, 1234);
        for (int I = 0; I < 24; ++I) {
            W.U8(0);
        }
        bOk &= Write(Out, "box", W.Bytes);
    }
    for (uint32_t S = 1; S <= 4; ++S) {
        ByteWriter W; // perturbed boxes: folds and twists, small budgets, one search iteration
        W.U8(1);
        Settings(W, static_cast<uint16_t>(8000 * S), static_cast<uint8_t>(S - 1), 99, static_cast<uint8_t>(S - 1), 0,
                 static_cast<uint8_t>(S), 50 * S);
        Perturbation(W, 24, S);
        bOk &= Write(Out, "perturbed-box-" + std::to_string(S), W.Bytes);
    }
    {
        ByteWriter W; // two boxes apart, behind the parallel-for callback, with every callback
        W.U8(2 | hs_fuzz::Parallel | hs_fuzz::Callbacks);
        Settings(W, 16000, 4, 299, 3, 7, 1, 7);
        W.U8(4); // concurrency 6
        Perturbation(W, 50, 9);
        bOk &= Write(Out, "two-boxes-parallel", W.Bytes);
    }
    {
        ByteWriter W; // an L prism, cancelled after some polls
        W.U8(3 | hs_fuzz::CancelAfter | hs_fuzz::Callbacks);
        Settings(W, 20000, 4, 299, 5, 9, 1, 99);
        W.U16(400);
        Perturbation(W, 36, 3);
        bOk &= Write(Out, "l-prism-cancelled", W.Bytes);
    }
    {
        ByteWriter W; // an L prism with raw settings beyond their limits
        W.U8(3 | hs_fuzz::RawSettings);
        W.F64(0.0);
        W.U32(0);
        W.U32(1000001);
        W.U32(513);
        W.U32(0);
        W.U32(17);
        W.U32(1);
        Perturbation(W, 36, 4);
        bOk &= Write(Out, "l-prism-bad-settings", W.Bytes);
    }
    {
        ByteWriter W; // a raw tetrahedron, one index out of range
        W.U8(0);
        Settings(W, 20000, 4, 199, 3, 5, 1, 1);
        W.U8(4);
        W.U8(4);
        const int8_t Corners[12] = {0, 0, 0, 16, 0, 0, 0, 16, 0, 0, 0, 16};
        for (int8_t C : Corners) {
            W.U8(static_cast<uint8_t>(C));
        }
        const uint8_t Faces[12] = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 5};
        for (uint8_t F : Faces) {
            W.U8(F);
        }
        bOk &= Write(Out, "tetrahedron-bad-index", W.Bytes);
    }
    {
        ByteWriter W; // raw coordinates: a NaN among them
        W.U8(hs_fuzz::RawCoordinates);
        Settings(W, 20000, 4, 199, 3, 5, 1, 1);
        W.U8(4);
        W.U8(4);
        const double Corners[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, std::nan("")};
        for (double C : Corners) {
            W.F64(C);
        }
        const uint8_t Faces[12] = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
        for (uint8_t F : Faces) {
            W.U8(F);
        }
        bOk &= Write(Out, "tetrahedron-nan", W.Bytes);
    }
    return bOk ? 0 : 1;
}
