// crap_writer.h -- writing CRAP entries and archives: an entry's data
// through the streaming encoders with its FILE record, and whole archives in
// either layout with their end record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"
#include "crapvfs/crap_record.h"
#include "miniarc/byte_stream.h"
#include "miniarc/encoder.h"

namespace bootnest::miniarc {

// An entry name as the CRAP and TAR writers store it: a drive ("C:") dropped,
// then one leading "/". Backslashes stay.
std::string NormaliseEntryName(const std::string &name);

// The method letter of a FILE record for a codec: "0" stored, "Z" deflate,
// "L" LZMA.
char MethodLetter(Codec codec);

struct CrapEntrySpec {
    std::string name;          // as stored (normalised, at most 128 bytes)
    Codec codec = Codec::Store;
    int level = -1;
    size_t bufferSize = 32768;
    std::string key;           // RC4 key; empty: not encrypted
    bool core = false;
    int64_t mtime = 0;
    int64_t dataOffset = 0;    // absolute position of the first data byte
    uint64_t sizeHint = 0;
    unsigned threads = 1;      // for deflate (see EncodeOptions)
};

// Writes one entry's data and returns its FILE record, sizes filled in.
// Fails with the reader's, writer's or encoder's message, or when a size is
// too large for the record's fields.
Result<crapvfs::FileRecord> WriteCrapEntry(ByteReader &in, ByteWriter &out,
                                           const CrapEntrySpec &spec);

// Whether a number fits a record field (decimal digits and a zero byte).
bool FitsCrapField(int64_t value, crapvfs::Field field);

// Writes a CRAP archive to a seekable output from its current position:
//   interleaved (layout 1): each FILE record directly followed by its data;
//   contiguous (layout 2): all data first, then every record, then the end
//   record.
// Records carry the absolute position of their data in both layouts.
class CrapArchiveWriter {
public:
    CrapArchiveWriter(SeekableWriter &out, bool contiguous) : out_(out), contiguous_(contiguous) {}

    // Continues an interleaved archive whose records begin at firstRecord,
    // before the output's current position.
    void ContinueAfter(int64_t firstRecord) { firstRecord_ = firstRecord; }

    // Encodes one source as an entry (spec.dataOffset is filled in here).
    Result<crapvfs::FileRecord> Add(ByteReader &in, CrapEntrySpec spec);
    // Adds an entry whose stored bytes come as they are (record kept).
    Status AddStored(crapvfs::FileRecord record, ByteReader &stored);
    // Takes back the entry added last: the output goes back to where it
    // began (the bytes after stay until overwritten or cut by the caller).
    Status DropLast();
    // Writes the pending records (contiguous layout) and the end record.
    // Fails when no entry was written: the end record would point nowhere.
    Status Finish(const std::string &password);

private:
    Status WriteRecord(const crapvfs::FileRecord &record);
    // Interleaved layout: room for the record, then the data; the record is
    // written once the sizes are known.
    // Remembers where the entry starts, for DropLast, and in the interleaved
    // layout reserves its record: gives the record's position (-1 when the
    // records come at the end).
    Result<int64_t> BeginEntry();
    Result<int64_t> ReserveRecord();
    Status CompleteRecord(int64_t recordPos, const crapvfs::FileRecord &record);

    SeekableWriter &out_;
    bool contiguous_;
    int64_t firstRecord_ = -1;
    std::vector<crapvfs::FileRecord> pending_;
    // Where the last entry began, and the first-record offset before it.
    int64_t lastStart_ = -1;
    int64_t firstBeforeLast_ = -1;
};

}  // namespace bootnest::miniarc
