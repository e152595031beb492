// Writes the fuzz targets' small seed corpus, made in code: plain and perturbed boxes, two boxes, an L
// prism, broken meshes and settings at and beyond their limits.
//
//     cleave_fuzz_seeds OUTPUT-FOLDER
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

} // namespace

int main(int Argc, char** Argv)
{
    if (Argc != 2) {
        std::fprintf(stderr, "Usage: cleave_fuzz_seeds OUTPUT-FOLDER\n");
        return 2;
    }
    const std::string Out = Argv[1];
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
