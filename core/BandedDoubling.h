// One 2x doubling computed band by band, top to bottom, on windows of rows:
// the same bytes as DoublingPass, without either plane held whole.
//
// Every stage of a pass is local. A seeded row depends on two source rows;
// the diagonal sweep refines a row from seeded rows at most kReach rows
// away, and the axial sweep from seeded and diagonally refined rows within
// the same distance (windows of 15 sample rows, each sample two rows from
// its centre; positions beyond the plane clamp onto rows nearer its edge).
// So the destination rows above r are final once the rows up to r + kReach
// are seeded and diagonally refined, and the seeding runs kReach rows ahead
// of the diagonal sweep. Each sweep keeps its sample rows from one band to
// the next, so every sample row is made once, as in a pass over the whole
// plane done in one block.
//
// The caller holds the rows: it tells the pass which rows each call reads
// and writes and which it will still read, and hands it the windows, which
// may move between calls. One object serves one pass of one channel, on one
// thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>

#include "CancelFlag.h"
#include "PlaneRows.h"
#include "RefinementRows.h"
#include "SampleStatistics.h"

namespace quillon {

class BandedDoubling {
public:
    /// How far (in rows) a refined pixel's reads reach up or down.
    static constexpr std::int64_t kReach = 9;

    /// A pass doubling a w x h source into 2w x 2h, the last one of the
    /// schedule when `lastPass`. Rows of the destination are `stride` bytes
    /// apart in every window handed to Advance. The sweeps' scratch comes
    /// from `memory`.
    BandedDoubling(std::uint32_t w, std::uint32_t h, bool lastPass, std::ptrdiff_t stride,
                   std::pmr::memory_resource* memory = std::pmr::get_default_resource());
    BandedDoubling(const BandedDoubling&) = delete;
    BandedDoubling& operator=(const BandedDoubling&) = delete;
    ~BandedDoubling();

    /// Obtains both sweeps' scratch now rather than on the first Advance.
    /// Throws std::bad_alloc when memory is short.
    void Prepare();

    std::uint32_t Width() const { return 2 * w; }
    std::uint32_t Height() const { return 2 * h; }

    /// Destination rows below this are final.
    std::int64_t RowsDone() const { return done; }
    /// Advance(rowEnd) writes destination rows up to DestinationEnd(rowEnd)
    /// (exclusive) and reads source rows up to SourceEnd(rowEnd).
    std::int64_t DestinationEnd(std::int64_t rowEnd) const;
    std::int64_t SourceEnd(std::int64_t rowEnd) const;
    /// The first destination row and the first source row that any later
    /// Advance reads; rows above them may be dropped.
    std::int64_t DestinationKeepFrom() const;
    std::int64_t SourceKeepFrom() const;

    /// Makes the destination rows below rowEnd final. `source` must hold the
    /// source rows from SourceKeepFrom() to SourceEnd(rowEnd), `destination`
    /// the rows from DestinationKeepFrom() to DestinationEnd(rowEnd), with
    /// every row this pass wrote before still in place. Returns false when
    /// it stopped at a cancel (the pass is then unusable). Throws
    /// std::bad_alloc when its scratch cannot be had.
    bool Advance(std::int64_t rowEnd, const PlaneRows& source, const PlaneRows& destination,
                 const CancelFlag* cancelFlag);

private:
    struct Sweep;

    std::int64_t SeedEnd(std::int64_t rowEnd) const;

    std::uint32_t w;
    std::uint32_t h;
    std::int64_t seeded = 0; // destination rows below this are seeded
    std::int64_t done = 0;
    std::unique_ptr<Sweep> diagonal;
    std::unique_ptr<Sweep> axial;
};

} // namespace quillon
