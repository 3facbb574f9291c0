// signed_image_test.cpp -- finding an archive's end before the certificate
// table of a signed PE image, on small images built byte by byte.
#include "crapvfs/signed_image.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "crapvfs/crap_record.h"

namespace bootnest::crapvfs {
namespace {

using Bytes = std::vector<uint8_t>;

void PutLittle(Bytes *bytes, size_t offset, uint32_t value, int width) {
    for (int i = 0; i < width; i++) (*bytes)[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

constexpr size_t kPe = 0x80;  // where the "PE\0\0" signature goes

// A PE image header (PE32+ or PE32) with 16 data directories, then
// `archive` bytes of stand-in archive ending in an end record, then
// `padding` bytes, then a certificate table of 40 bytes that the security
// directory names.
struct SignedImage {
    bool pe32Plus = true;
    size_t padding = 0;
    uint8_t padByte = 0;
    bool tableAtEnd = true;

    Bytes Build() const {
        const size_t optionalSize = pe32Plus ? 240 : 224;
        Bytes file(kPe + 24 + optionalSize, 0);
        std::memcpy(file.data(), "MZ", 2);
        PutLittle(&file, 0x3c, kPe, 4);
        std::memcpy(file.data() + kPe, "PE\0\0", 4);
        PutLittle(&file, kPe + 4 + 16, static_cast<uint32_t>(optionalSize), 2);
        const size_t optional = kPe + 24;
        PutLittle(&file, optional, pe32Plus ? 0x20b : 0x10b, 2);
        const size_t count = optional + (pe32Plus ? 108 : 92);
        PutLittle(&file, count, 16, 4);
        // The stand-in archive: some data, then an end record.
        file.resize(file.size() + 1000, 'x');
        Bytes end(kRecordSize, 0);
        EncodeEndRecord(EndRecord{}, end.data());
        file.insert(file.end(), end.begin(), end.end());
        file.resize(file.size() + padding, padByte);
        const size_t table = file.size();
        file.resize(file.size() + 40, 't');
        if (!tableAtEnd) file.resize(file.size() + 8, 0);
        PutLittle(&file, count + 4 + 8 * 4, static_cast<uint32_t>(table), 4);
        PutLittle(&file, count + 4 + 8 * 4 + 4, 40, 4);
        return file;
    }
    size_t ArchiveEndIn(const Bytes &file) const {
        return file.size() - 40 - padding - (tableAtEnd ? 0 : 8);
    }
};

TEST(SignedImage, FindsTheEndRecordBeforeTheTable) {
    for (bool pe32Plus : {true, false}) {
        for (size_t padding : {0, 1, 7}) {
            SignedImage image;
            image.pe32Plus = pe32Plus;
            image.padding = padding;
            Bytes file = image.Build();
            MemorySource source(file);
            EXPECT_EQ(ArchiveEndBeforeSignature(source), static_cast<int64_t>(image.ArchiveEndIn(file)))
                << "PE32+ " << pe32Plus << " padding " << padding;
            EXPECT_EQ(ArchiveEnd(source), static_cast<int64_t>(image.ArchiveEndIn(file)));
        }
    }
}

TEST(SignedImage, RefusesWhatIsNotASignedArchive) {
    SignedImage nonZeroPadding;
    nonZeroPadding.padding = 3;
    nonZeroPadding.padByte = 'p';
    SignedImage tooMuchPadding;
    tooMuchPadding.padding = 8;
    SignedImage tableNotAtEnd;
    tableNotAtEnd.tableAtEnd = false;
    for (const SignedImage &image : {nonZeroPadding, tooMuchPadding, tableNotAtEnd}) {
        Bytes file = image.Build();
        MemorySource source(file);
        EXPECT_EQ(ArchiveEndBeforeSignature(source), -1);
        EXPECT_EQ(ArchiveEnd(source), static_cast<int64_t>(file.size()));
    }
    // No MZ, no PE signature, a PE offset past the end, an empty file.
    Bytes file = SignedImage().Build();
    Bytes noMz = file;
    noMz[0] = 'X';
    Bytes noPe = file;
    noPe[kPe] = 'X';
    Bytes farPe = file;
    PutLittle(&farPe, 0x3c, 0xfffffff0u, 4);
    for (const Bytes &bad : {noMz, noPe, farPe, Bytes{}}) {
        MemorySource source(bad);
        EXPECT_EQ(ArchiveEndBeforeSignature(source), -1);
    }
}

TEST(SignedImage, AnEndRecordAtTheEndWins) {
    Bytes file = SignedImage().Build();
    Bytes end(kRecordSize, 0);
    EncodeEndRecord(EndRecord{}, end.data());
    file.insert(file.end(), end.begin(), end.end());
    MemorySource source(file);
    EXPECT_EQ(ArchiveEnd(source), static_cast<int64_t>(file.size()));
}

TEST(SignedImage, CutSourceEndsWhereItIsTold) {
    Bytes file(100, 'a');
    MemorySource whole(file);
    CutSource cut(whole, 60);
    uint8_t buffer[50];
    EXPECT_EQ(cut.Size(), 60);
    EXPECT_EQ(cut.ReadAt(40, buffer, 50), 20);
    EXPECT_EQ(cut.ReadAt(60, buffer, 10), 0);
    EXPECT_EQ(cut.ReadAt(-1, buffer, 10), -1);
}

}  // namespace
}  // namespace bootnest::crapvfs
