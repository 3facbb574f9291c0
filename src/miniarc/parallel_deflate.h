// parallel_deflate.h -- raw deflate of one input on several threads: the
// input is cut into pieces, each compressed on its own with the 32 KiB
// before it as its dictionary and closed on a byte boundary, so that the
// pieces joined in order are one deflate stream, within a fraction of a
// percent of the serial output's size.
#pragma once

#include "miniarc/encode_io.h"
#include "miniarc/encoder.h"

namespace bootnest::miniarc {

// True when options ask for more than one thread and the input is known to
// be large enough for the pieces to pay.
bool UsesParallelDeflate(const EncodeOptions &options);

// Compresses everything input gives into output as raw deflate (level,
// pieceSize and threads from options). Every read and write happens on the
// calling thread, in order; the worker threads only compress. Sets input's
// CRC when it is wanted. Fails with the reader's or writer's message, or
// zlib's; the workers are stopped and joined before it returns.
Status ParallelDeflate(detail::Input &input, detail::Output &output, const EncodeOptions &options);

}  // namespace bootnest::miniarc
