// Enlarges one picture in bands and writes the rows straight to a file with
// the row writers, without the job around it (no safe save, no metadata):
// what memory and time a streamed output costs, for sizes the program does
// not write yet.
//   quillon-stream-file FACTOR IN OUT.(png|tif|jpg) [THREADS]
// OUT may be /dev/null, to leave the disk out.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include "batch/stream/RowFileWriter.h"
#include "engine/BandedEngine.h"
#include "engine/WorkerPool.h"

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: quillon-stream-file FACTOR IN OUT.(png|tif|jpg) [THREADS]\n");
        return 2;
    }
    const int factor = std::atoi(argv[1]);
    std::uint32_t passes = 0;
    // Finds the largest power of two not above the factor, up to 16. For 8 the loop compares 2, 4
    // and 8, stops at 16 and leaves passes at 3; for 6 it stops at 2.
    while ((2 << passes) <= factor && passes < 4)
        ++passes;
    // Factors between powers fail the comparison (6 against 1 << 2 = 4), as do those above 16. The
    // second test is for 1, which equals 1 << 0 but needs no pass.
    if (factor != (1 << passes) || passes == 0) {
        std::fprintf(stderr, "quillon-stream-file: the factor is 2, 4, 8 or 16\n");
        return 2;
    }
    const std::string out = argv[3];
    // Without a dot, rfind returns npos and adding 1 wraps to 0, so the whole name is compared.
    // That is how /dev/null ends up as PNG.
    const std::string extension = out.substr(out.rfind('.') + 1);
    quillon::RowFileFormat format = quillon::RowFileFormat::png;
    if (extension == "tif" || extension == "tiff")
        format = quillon::RowFileFormat::tiff;
    else if (extension == "jpg" || extension == "jpeg")
        format = quillon::RowFileFormat::jpeg;
    if (argc == 5)
        quillon::WorkerPool::SetThreadLimit(unsigned(std::atoi(argv[4])));

    wxInitializer toolkit;
    wxInitAllImageHandlers();
    wxLogNull quiet;
    wxImage source;
    if (!source.LoadFile(argv[2])) {
        std::fprintf(stderr, "quillon-stream-file: cannot read %s\n", argv[2]);
        return 1;
    }
    // Widened before the shift, so the size is exact when Holds checks it; the casts to 32 bits
    // come only after that check.
    const std::uint64_t ow = std::uint64_t(source.GetWidth()) << passes;
    const std::uint64_t oh = std::uint64_t(source.GetHeight()) << passes;
    if (!quillon::RowFileWriter::Holds(format, ow, oh)) {
        std::fprintf(stderr, "quillon-stream-file: the format cannot hold %llu x %llu\n",
                     static_cast<unsigned long long>(ow), static_cast<unsigned long long>(oh));
        return 1;
    }
    const int fd = open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        std::perror(out.c_str());
        return 1;
    }
    auto writer = quillon::RowFileWriter::For(format);
    quillon::CancelFlag cancel{0};
    quillon::BandedJob job;
    job.source = source.GetData();
    job.width = std::uint32_t(source.GetWidth());
    job.height = std::uint32_t(source.GetHeight());
    job.passCount = passes;
    job.cancelFlag = &cancel;
    // The writer is the engine's sink: finished rows go straight to it, so it has to stay alive
    // until Run returns.
    job.sink = writer.get();
    quillon::BandedEngine engine;
    // The order matters: the writer must be started before Run hands it rows, and Finish is
    // reached only when every earlier step succeeded.
    const bool ok = writer->Start(fd, std::uint32_t(ow), std::uint32_t(oh), {}) &&
                    engine.Setup(job) && engine.Run() && writer->Finish();
    // The descriptor was opened here and is closed here, on success and on failure alike.
    close(fd);
    if (!ok) {
        std::fprintf(stderr, "quillon-stream-file: failed: %s\n", writer->Failure().c_str());
        return 1;
    }
    std::printf("%llu x %llu, bands of %u rows, %.1f MB held by the bands\n",
                static_cast<unsigned long long>(ow), static_cast<unsigned long long>(oh),
                quillon::BandedEngine::BandRowsFor(std::uint32_t(ow)),
                double(engine.BytesHeld()) / 1e6);
    return 0;
}
