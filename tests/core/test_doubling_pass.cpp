// Whole doubling passes: worked examples, progress and cancellation, and
// byte-for-byte agreement with the reference doubling on many planes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CoreTestHelpers.h"
#include "TestPlanes.h"
#include "core/DoublingPass.h"
#include "core/SeedGrid.h"
#include "core/WeightSolver.h"
#include "reference/RecursiveWindowStats.h"
#include "reference/ReferenceDoubling.h"
#include "support/Sanitizers.h"

namespace ref = quillon::reference;
using quillon::CancelFlag;
using quillon::DoublingPass;
using quillon::ProgressTarget;
using quillon::testing::AsArray;
using quillon::testing::FewLevelsImage;
using quillon::testing::NaturalImage;
using quillon::testing::NoiseImage;
using quillon::testing::SourceImage;

namespace {

class RecordingTarget final : public ProgressTarget {
public:
    void SetFileProgress(int value) override
    {
        values.push_back(value);
        if (cancel != nullptr && value == cancelAt)
            quillon::RaiseCancel(cancel);
    }

    std::vector<int> values;
    CancelFlag* cancel = nullptr;
    int cancelAt = INT_MIN;
};

constexpr std::uint8_t kPaddingByte = 0xC3;

// A production destination: n x a pixels in rows of `stride` bytes.
struct Destination {
    int n = 0;
    int a = 0;
    std::ptrdiff_t stride = 0;
    std::vector<std::uint8_t> bytes;

    Destination(int width, int height, int padding, std::uint8_t fill = kPaddingByte)
        : n(width), a(height), stride(width + padding),
          bytes(std::size_t(width + padding) * std::size_t(height), fill)
    {
    }
    ref::Plane Plane() const
    {
        ref::Plane p(n, a);
        for (int r = 0; r < a; ++r)
            for (int c = 0; c < n; ++c)
                p.At(r, c) = bytes[std::size_t(r * stride + c)];
        return p;
    }
    bool PaddingUntouched() const
    {
        for (int r = 0; r < a; ++r)
            for (std::ptrdiff_t c = n; c < stride; ++c)
                if (bytes[std::size_t(r * stride + c)] != kPaddingByte)
                    return false;
        return true;
    }
};

struct RunOptions {
    bool lastPass = false;
    int padding = 0;
    ProgressTarget* progress = nullptr;
    int b = 10;
    int d = 90;
    const CancelFlag* cancel = nullptr;
};

Destination RunPass(DoublingPass& pass, const SourceImage& src, const RunOptions& o)
{
    Destination dst(2 * src.width, 2 * src.height, o.padding);
    pass.Run(src.pixels.data(), std::uint32_t(src.width), std::uint32_t(src.height), src.width,
             dst.bytes.data(), std::uint32_t(dst.n), std::uint32_t(dst.a), dst.stride, o.progress,
             o.b, o.d, o.lastPass, o.cancel);
    return dst;
}

Destination RunPass(const SourceImage& src, const RunOptions& o)
{
    DoublingPass pass;
    return RunPass(pass, src, o);
}

SourceImage Uniform(int w, int h, std::uint8_t v)
{
    return {"uniform", w, h, std::vector<std::uint8_t>(std::size_t(w) * h, v)};
}

SourceImage FromPlane(const ref::Plane& p, const std::string& name)
{
    return {name, p.width, p.height, p.pixels};
}

ref::Plane ReferenceSeed(const SourceImage& src)
{
    return ref::Seed(src.pixels.data(), src.width, src.height, src.width);
}

ref::Plane ReferenceDouble(const SourceImage& src, bool lastPass, ref::Tally* tally = nullptr)
{
    return ref::Double(src.pixels.data(), src.width, src.height, src.width, lastPass, tally);
}

// First differing pixel, for a readable failure.
::testing::AssertionResult SamePlane(const ref::Plane& got, const ref::Plane& want)
{
    if (got.width != want.width || got.height != want.height)
        return ::testing::AssertionFailure() << "size differs";
    for (int r = 0; r < got.height; ++r)
        for (int c = 0; c < got.width; ++c)
            if (got.At(r, c) != want.At(r, c))
                return ::testing::AssertionFailure()
                       << "pixel (" << r << ", " << c << ") is " << int(got.At(r, c))
                       << ", expected " << int(want.At(r, c));
    return ::testing::AssertionSuccess();
}

// What a pass leaves of the source and of the seed's border, stated from the
// source alone: source pixels in place, border rows and columns averaged.
::testing::AssertionResult KeepsSourceAndBorder(const SourceImage& S, const ref::Plane& D)
{
    const int n = D.width, a = D.height, w = S.width, h = S.height;
    auto avg = [](int u, int v) { return (u + v) / 2; };
    auto fail = [](int r, int c, int got, int want) {
        return ::testing::AssertionFailure()
               << "pixel (" << r << ", " << c << ") is " << got << ", expected " << want;
    };
    for (int r = 0; r < a; r += 2)
        for (int c = 0; c < n; c += 2)
            if (D.At(r, c) != S.At(r / 2, c / 2))
                return fail(r, c, D.At(r, c), S.At(r / 2, c / 2));
    for (int c = 1; c <= n - 3; c += 2) {
        const int top = avg(S.At(0, (c - 1) / 2), S.At(0, (c + 1) / 2));
        if (D.At(0, c) != top)
            return fail(0, c, D.At(0, c), top);
    }
    if (D.At(0, n - 1) != S.At(0, w - 1))
        return fail(0, n - 1, D.At(0, n - 1), S.At(0, w - 1));
    for (int c = 0; c < n; ++c) {
        const int bottom = c % 2 == 0   ? S.At(h - 1, c / 2)
                           : c == n - 1 ? S.At(h - 1, w - 1)
                                        : avg(S.At(h - 1, (c - 1) / 2), S.At(h - 1, (c + 1) / 2));
        if (D.At(a - 1, c) != bottom)
            return fail(a - 1, c, D.At(a - 1, c), bottom);
    }
    for (int r = 1; r <= a - 3; r += 2) {
        const int left = avg(S.At((r - 1) / 2, 0), S.At((r + 1) / 2, 0));
        const int right = avg(S.At((r - 1) / 2, w - 1), S.At((r + 1) / 2, w - 1));
        if (D.At(r, 0) != left)
            return fail(r, 0, D.At(r, 0), left);
        if (D.At(r, n - 1) != right)
            return fail(r, n - 1, D.At(r, n - 1), right);
    }
    for (int r = 2; r <= a - 2; r += 2)
        if (D.At(r, n - 1) != S.At(r / 2, w - 1))
            return fail(r, n - 1, D.At(r, n - 1), S.At(r / 2, w - 1));
    return ::testing::AssertionSuccess();
}

} // namespace

// ---------------------------------------------------------------------------
// Worked examples

TEST(DoublingPass, UniformPlanesStayUniformOnEveryPass)
{
    DoublingPass pass;
    for (int v = 0; v <= 255; ++v) {
        SCOPED_TRACE(::testing::Message() << "v " << v);
        const SourceImage src = Uniform(5, 4, std::uint8_t(v));
        const Destination first = RunPass(pass, src, {.lastPass = false});
        ASSERT_EQ(first.bytes, std::vector<std::uint8_t>(10 * 8, std::uint8_t(v)));
        const Destination last =
            RunPass(pass, FromPlane(first.Plane(), "first pass"), {.lastPass = true});
        ASSERT_EQ(last.bytes, std::vector<std::uint8_t>(20 * 16, std::uint8_t(v)));
        const Destination onlyPass = RunPass(pass, src, {.lastPass = true});
        ASSERT_EQ(onlyPass.bytes, std::vector<std::uint8_t>(10 * 8, std::uint8_t(v)));
    }
}

// On the last pass a flat neighbourhood (spread below 512) takes the plain
// average, rounded half up. The 2x2 sources put N0..N3 = the given values
// around pixel (1, 1).
TEST(DoublingPass, LastPassAveragesFlatNeighbourhoodsRoundingHalfUp)
{
    struct Case {
        std::uint8_t N[4];
        std::uint8_t expected;
    };
    const Case cases[] = {
        {{10, 11, 12, 13}, 12},      // spread 20, average 11.5
        {{12, 12, 13, 13}, 13},      // 12.5
        {{12, 13, 12, 12}, 12},      // 12.25
        {{12, 13, 13, 13}, 13},      // 12.75
        {{254, 255, 255, 254}, 255}, // 254.5
        {{254, 254, 255, 254}, 254}, // 254.25
        {{0, 0, 1, 0}, 0},           // 0.25
        {{0, 1, 0, 1}, 1},           // 0.5
        {{100, 111, 100, 111}, 106}, // spread 484: still averaged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.N[0]) << " " << int(c.N[1]) << " " << int(c.N[2])
                                          << " " << int(c.N[3]));
        // Diagonal neighbours of (1, 1): N0 (0,0), N1 (2,0), N2 (2,2), N3 (0,2).
        const SourceImage src{"2x2", 2, 2, {c.N[0], c.N[3], c.N[1], c.N[2]}};
        const ref::Plane out = RunPass(src, {.lastPass = true}).Plane();
        EXPECT_EQ(int(out.At(1, 1)), int(c.expected));
    }
}

// A spread of 512 is no longer flat: the same neighbours are fitted instead
// of averaged, as the reference does.
TEST(DoublingPass, SpreadOf512IsFittedNotAveraged)
{
    // Neighbours 10, 26, 18, 18: (26 - 10)^2 + 4 * 8^2 = 512.
    const SourceImage src{"spread 512", 2, 2, {10, 18, 26, 18}};
    const ref::Plane out = RunPass(src, {.lastPass = true}).Plane();
    const ref::Plane want = ReferenceDouble(src, true);
    EXPECT_TRUE(SamePlane(out, want));
    EXPECT_NE(int(out.At(1, 1)), 18) << "the plain average would be 18";
    ref::Tally tally;
    ref::RefinedValue(ReferenceSeed(src), ref::kDiagonal, 1, 1, true, &tally);
    EXPECT_EQ(tally.averaged, 0);
}

// Spreads right at and just below the bounds of 512 and 2048, in planes wide
// enough that rows are classified eight pixels at a time as well as one by
// one: the first two source rows alternate between columns (N0 over N1) and
// (N3 over N2), so every diagonal pixel between them sees the same four
// values; noise below makes the window sizes give different fits.
TEST(DoublingPass, SpreadsAtTheBoundsMatchReferenceInEveryColumn)
{
    struct Case {
        const char* name;
        std::uint8_t N[4];
    };
    const Case cases[] = {
        {"spread 507: averaged", {100, 100, 100, 113}},
        {"spread 512: fitted from the smallest window", {100, 108, 108, 116}},
        {"spread 2043: smallest window first", {100, 100, 121, 124}},
        {"spread 2048: largest window first", {100, 116, 116, 132}},
    };
    for (const Case& c : cases) {
        for (int w : {9, 24, 41}) {
            SourceImage src = NoiseImage(w, 6, std::uint64_t(w));
            for (int j = 0; j < w; ++j) {
                src.pixels[std::size_t(j)] = c.N[j % 2 == 0 ? 0 : 3];
                src.pixels[std::size_t(w + j)] = c.N[j % 2 == 0 ? 1 : 2];
            }
            for (bool last : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << c.name << ", width " << w << (last ? ", last pass" : ""));
                EXPECT_TRUE(SamePlane(RunPass(src, {.lastPass = last}).Plane(),
                                      ReferenceDouble(src, last)));
            }
        }
    }
}

namespace {

// Pixel (5, 5) of the diagonal sweep over a 6x6 source, looked at through the
// production seed, sample statistics and solver: its neighbours, its spread,
// and the weights and value that each window level would give it.
struct ProbedPixel {
    int N[4] = {};
    std::int64_t K = 0;
    quillon::Weights weights[4] = {};
    int value[4] = {};
};

ProbedPixel ProbePixelFiveFive(const SourceImage& src)
{
    std::vector<std::uint8_t> seed(12 * 12);
    quillon::SeedGrid(src.pixels.data(), 6, 6, 6, seed.data(), 12, 12, 12, nullptr);
    ProbedPixel p;
    const int at[4][2] = {{4, 4}, {6, 4}, {6, 6}, {4, 6}};
    std::int64_t sum = 0, squares = 0;
    for (int h = 0; h < 4; ++h) {
        p.N[h] = seed[at[h][0] * 12 + at[h][1]];
        sum += p.N[h];
        squares += p.N[h] * p.N[h];
    }
    p.K = 4 * squares - sum * sum;
    ref::RecursiveWindowStats probe;
    probe.SetPlane(seed.data(), 12, 12, 12);
    probe.SetSweepGeometry(quillon::DiagonalSet);
    for (int L = 1; L <= 3; ++L) {
        const quillon::Weights w =
            quillon::SolveWeights(probe.WindowStats(ref::EncodePosition(3, 3), L));
        double v = double(w.w[0]) * p.N[0];
        v = v + double(w.w[1]) * p.N[1];
        v = v + double(w.w[2]) * p.N[2];
        v = v + double(w.w[3]) * p.N[3];
        v = v + 0.5;
        p.weights[L] = w;
        p.value[L] = v <= 0 ? 0 : v >= 255 ? 255 : int(v);
    }
    return p;
}

} // namespace

// Acceptance of a fit at its bounds. Each 6x6 source was picked so that the
// level-1 weights of pixel (5, 5) in the diagonal sweep sit exactly on one
// bound and the levels above would give a different pixel value: weights of
// -0.4 or 1.4 are accepted, weight sums of 0.8 or 1.4 are not.
TEST(DoublingPass, AcceptsWeightBoundsButNotSumBounds)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> source;
        std::array<float, 4> level1Weights;
        bool level1Accepted;
        int expected;
    };
    const Case cases[] = {
        {"weight -0.4 accepted",
         {6, 5, 0, 0, 0, 6, 3, 6, 0, 2, 4, 4, 3, 3, 5, 4, 4, 2,
          0, 6, 0, 0, 4, 2, 6, 3, 0, 5, 4, 4, 0, 4, 5, 2, 2, 0},
         {-0.4f, 1.1f, 0.5f, 0},
         true,
         0},
        {"weight 1.4 accepted",
         {1,  8, 3,  1, 12, 11, 10, 8, 3, 6, 1, 12, 9, 7, 5, 1, 6, 7,
          11, 9, 12, 8, 1,  6,  2,  8, 1, 6, 8, 5,  1, 9, 5, 7, 0, 12},
         {1.4f, -0.34f, 0, 0},
         true,
         3},
        {"weight sum 0.8 rejected",
         {1, 0, 3,  3, 7, 8, 1, 7, 10, 7, 5, 10, 11, 7,  7, 6, 2, 6,
          9, 9, 11, 6, 6, 6, 9, 5, 6,  4, 4, 12, 12, 11, 7, 9, 0, 4},
         {0.8f, 0, 0, 0},
         false,
         7},
        {"weight sum 1.4 rejected",
         {0, 1, 4, 3, 1, 3, 0, 1, 1, 0, 2, 4, 3, 0, 1, 0, 2, 2,
          3, 5, 3, 0, 2, 0, 0, 2, 2, 0, 2, 6, 3, 2, 1, 5, 2, 5},
         {1.4f, 0, 0, 0},
         false,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SourceImage src{c.name, 6, 6, c.source};

        // The fixture still puts level 1 on the bound, and the other levels
        // would give another value.
        const ProbedPixel p = ProbePixelFiveFive(src);
        ASSERT_LT(p.K, 2048);
        ASSERT_EQ(AsArray(p.weights[1]), c.level1Weights);
        ASSERT_NE(p.value[2], p.value[1]);
        ASSERT_NE(p.value[3], p.value[1]);
        ASSERT_EQ(p.value[1] == c.expected, c.level1Accepted);

        const ref::Plane out = RunPass(src, {.lastPass = false}).Plane();
        EXPECT_EQ(int(out.At(5, 5)), c.expected);
    }
}

// The weight sum is formed in double and rounded once to single precision.
// Here that gives 0.79999995 and level 1 is rejected for level 2's value;
// adding in single precision, ((w0 + w1) + w2) + w3, would give 0.80000007
// and accept level 1.
TEST(DoublingPass, WeightSumIsRoundedOnceToSinglePrecision)
{
    const SourceImage src{"sum", 6, 6, {6,  7,  5,  6, 2,  7,  11, 10, 8, 2, 7, 6,
                                        5,  10, 2,  0, 11, 8,  10, 2,  6, 0, 8, 3,
                                        10, 4,  10, 4, 0,  11, 5,  11, 7, 5, 9, 9}};
    const ProbedPixel p = ProbePixelFiveFive(src);
    const float* w = p.weights[1].w;
    float single = w[0] + w[1];
    single = single + w[2];
    single = single + w[3];
    const float once = float(double(w[0]) + double(w[1]) + double(w[2]) + double(w[3]));
    ASSERT_LT(p.K, 2048);
    ASSERT_GT(single, 0.8f);
    ASSERT_LE(once, 0.8f);
    ASSERT_NE(p.value[1], p.value[2]);

    const ref::Plane out = RunPass(src, {.lastPass = false}).Plane();
    EXPECT_EQ(int(out.At(5, 5)), p.value[2]);
}

// A spread of exactly 2048 counts as an edge: the fit starts at level 3,
// where starting at level 1 would give another value.
TEST(DoublingPass, SpreadOf2048StartsWithTheLargestWindow)
{
    const SourceImage src{"spread 2048", 6, 6, {11, 2,  7,  6,  1,  20, 36, 11, 13, 27, 37, 4,
                                                16, 30, 3,  19, 12, 2,  12, 19, 19, 35, 12, 38,
                                                18, 4,  26, 6,  3,  2,  10, 8,  38, 19, 40, 16}};
    const ProbedPixel p = ProbePixelFiveFive(src);
    ASSERT_EQ(p.K, 2048);
    ASSERT_EQ(p.value[3], 10);
    ASSERT_EQ(p.value[1], 7); // and level 1's fit would be acceptable
    const ref::Plane out = RunPass(src, {.lastPass = false}).Plane();
    EXPECT_EQ(int(out.At(5, 5)), 10);
    EXPECT_EQ(int(ref::RefinedValue(ReferenceSeed(src), ref::kDiagonal, 5, 5, false)), 10);
}

TEST(DoublingPass, ReportsProgressFourTimes)
{
    struct Case {
        int b, d;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {10, 90, {10, 36, 62, 90}},
        {50, 90, {50, 63, 76, 90}},
        {10, 10, {10, 10, 10, 10}},
        {0, 100, {0, 33, 66, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "b " << c.b << " d " << c.d);
        RecordingTarget target;
        RunPass(NoiseImage(6, 5, 1), {.progress = &target, .b = c.b, .d = c.d});
        EXPECT_EQ(target.values, c.expected);
    }
}

TEST(DoublingPass, CancelBeforeTheSeedStopsAtOnce)
{
    RecordingTarget target;
    CancelFlag cancel{1};
    const Destination dst =
        RunPass(NoiseImage(6, 5, 2), {.progress = &target, .b = 10, .d = 90, .cancel = &cancel});
    EXPECT_EQ(target.values, std::vector<int>{10});
    EXPECT_EQ(dst.bytes, std::vector<std::uint8_t>(dst.bytes.size(), kPaddingByte));
}

// A cancel seen in a sweep ends that sweep and every later one at their first
// pixel, but the pass still reports its remaining progress.
TEST(DoublingPass, CancelDuringASweepKeepsReportingProgress)
{
    const SourceImage src = NaturalImage(9, 8, 3);
    struct Case {
        const char* name;
        int cancelAt;
        bool diagonalDone;
    };
    const Case cases[] = {
        {"cancel before the diagonal sweep", 36, false},
        {"cancel before the axial sweep", 62, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CancelFlag cancel{0};
        RecordingTarget target;
        target.cancel = &cancel;
        target.cancelAt = c.cancelAt;
        const Destination dst =
            RunPass(src, {.progress = &target, .b = 10, .d = 90, .cancel = &cancel});
        EXPECT_EQ(target.values, (std::vector<int>{10, 36, 62, 90}));

        ref::Plane want = ReferenceSeed(src);
        if (c.diagonalDone)
            ref::DiagonalSweep(want, false);
        EXPECT_TRUE(SamePlane(dst.Plane(), want));
        // The cancelled plane really differs from a finished one.
        EXPECT_FALSE(SamePlane(dst.Plane(), ReferenceDouble(src, false)));
    }
}

TEST(DoublingPass, OnePixelWideOrHighSourcesKeepTheSeed)
{
    const std::array<int, 2> sizes[] = {{1, 1}, {1, 2}, {2, 1}, {1, 7}, {7, 1}, {1, 30}, {30, 1}};
    for (const auto& size : sizes) {
        for (bool last : {false, true}) {
            const SourceImage src = NoiseImage(size[0], size[1], size[0] * 100 + size[1]);
            SCOPED_TRACE(::testing::Message() << src.name << (last ? " last pass" : ""));
            EXPECT_TRUE(SamePlane(RunPass(src, {.lastPass = last}).Plane(), ReferenceSeed(src)));
        }
    }
}

// A 2x2 source refines exactly (1, 1), (1, 2) and (2, 1); everything else is
// the seed.
TEST(DoublingPass, TwoByTwoSourceRefinesThreePixels)
{
    const int refined[3][2] = {{1, 1}, {1, 2}, {2, 1}};
    bool changed[3] = {};
    for (std::uint64_t seed = 0; seed < 40; ++seed) {
        for (bool last : {false, true}) {
            const SourceImage src = seed % 2 ? NoiseImage(2, 2, seed) : FewLevelsImage(2, 2, seed);
            SCOPED_TRACE(::testing::Message()
                         << src.name << " seed " << seed << (last ? " last pass" : ""));
            const ref::Plane out = RunPass(src, {.lastPass = last}).Plane();
            const ref::Plane seedPlane = ReferenceSeed(src);
            ref::Plane want = seedPlane;
            ref::Plane full = ReferenceDouble(src, last);
            for (int i = 0; i < 3; ++i) {
                const int r = refined[i][0], c = refined[i][1];
                want.At(r, c) = full.At(r, c);
                changed[i] = changed[i] || full.At(r, c) != seedPlane.At(r, c);
            }
            ASSERT_TRUE(SamePlane(out, want));
            ASSERT_TRUE(SamePlane(full, want)) << "the reference refines other pixels";
        }
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(changed[i]) << "pixel " << i << " never differed from its seed";
}

// ---------------------------------------------------------------------------
// Production against the reference

namespace {

struct CorpusEntry {
    SourceImage source;
    bool lastPass;
};

std::vector<CorpusEntry> Corpus()
{
    std::vector<CorpusEntry> corpus;
    auto add = [&](const SourceImage& img) {
        corpus.push_back({img, false});
        corpus.push_back({img, true});
    };
    std::uint64_t seed = 1000;
    // Every small shape, including sides of 1, 2 and 3.
    for (int h = 1; h <= 6; ++h) {
        for (int w = 1; w <= 6; ++w) {
            add(NoiseImage(w, h, ++seed));
            add(FewLevelsImage(w, h, ++seed));
            add(NaturalImage(w, h, ++seed));
        }
    }
    // Thin strips and middle sizes, odd and even.
    const std::array<int, 2> sizes[] = {{2, 9},   {9, 2},   {2, 17},  {17, 2},  {3, 12},
                                        {12, 3},  {3, 25},  {25, 3},  {7, 8},   {8, 7},
                                        {16, 16}, {17, 11}, {33, 20}, {20, 33}, {64, 48}};
    for (const auto& s : sizes) {
        add(NoiseImage(s[0], s[1], ++seed));
        add(FewLevelsImage(s[0], s[1], ++seed));
        add(NaturalImage(s[0], s[1], ++seed));
    }
    // Large planes, where the windows of a level are far from every edge.
    corpus.push_back({NaturalImage(200, 200, ++seed), false});
    corpus.push_back({NaturalImage(160, 120, ++seed), true});
    corpus.push_back({NoiseImage(90, 70, ++seed), false});
    return corpus;
}

} // namespace

// One DoublingPass serves the whole corpus, as a channel worker's does for
// all its passes, so nothing may carry over from one plane to the next.
TEST(DoublingPass, MatchesReferenceByteForByte)
{
    DoublingPass pass;
    ref::Tally tally;
    int index = 0;
    for (const CorpusEntry& e : Corpus()) {
        SCOPED_TRACE(::testing::Message() << e.source.name << (e.lastPass ? " last pass" : ""));
        const Destination dst =
            RunPass(pass, e.source, {.lastPass = e.lastPass, .padding = (index++ % 3) * 3});
        const ref::Plane got = dst.Plane();
        ASSERT_TRUE(SamePlane(got, ReferenceDouble(e.source, e.lastPass, &tally)));
        ASSERT_TRUE(KeepsSourceAndBorder(e.source, got));
        ASSERT_TRUE(dst.PaddingUntouched());
    }
    // The corpus reaches every way a pixel can be decided.
    EXPECT_GT(tally.averaged, 0);
    EXPECT_GT(tally.acceptedAt[1], 0);
    EXPECT_GT(tally.acceptedAt[2], 0);
    EXPECT_GT(tally.acceptedAt[3], 0);
    EXPECT_GT(tally.level3Rejected, 0);
    EXPECT_GT(tally.clampedLow, 0);
    EXPECT_GT(tally.clampedHigh, 0);
}

// Two passes in a row, the second the last, as the worker schedules them.
TEST(DoublingPass, ChainedPassesMatchReference)
{
    const SourceImage src = NaturalImage(23, 17, 77);
    DoublingPass pass;
    const SourceImage once = FromPlane(RunPass(pass, src, {.lastPass = false}).Plane(), "once");
    const ref::Plane twice = RunPass(pass, once, {.lastPass = true}).Plane();

    const SourceImage refOnce = FromPlane(ReferenceDouble(src, false), "reference once");
    ASSERT_EQ(once.pixels, refOnce.pixels);
    EXPECT_TRUE(SamePlane(twice, ReferenceDouble(refOnce, true)));
}

// A source side of 2 gives a plane side of 4, where a sample's neighbours lie
// outside the plane and must be pulled in. The plane sits (1) at the very end
// of a heap block of exactly its size, so an address checker catches any
// overrun, and (2) inside guard bytes and padded rows whose values are varied:
// a read outside the plane would change the result.
TEST(DoublingPass, SideOfFourReadsStayInsideThePlane)
{
    const std::array<int, 2> sizes[] = {{2, 2}, {2, 3}, {3, 2},  {2, 4}, {4, 2},
                                        {2, 7}, {7, 2}, {2, 12}, {12, 2}};
    std::uint64_t seed = 500;
    for (const auto& size : sizes) {
        for (int kind = 0; kind < 3; ++kind) {
            const int w = size[0], h = size[1];
            const SourceImage src = kind == 0   ? NoiseImage(w, h, ++seed)
                                    : kind == 1 ? FewLevelsImage(w, h, ++seed)
                                                : NaturalImage(w, h, ++seed);
            for (bool last : {false, true}) {
                SCOPED_TRACE(::testing::Message() << src.name << (last ? " last pass" : ""));
                const ref::Plane want = ReferenceDouble(src, last);
                const int n = 2 * w, a = 2 * h;

                // (1) Exactly sized blocks.
                std::unique_ptr<std::uint8_t[]> source(new std::uint8_t[std::size_t(w) * h]);
                std::copy(src.pixels.begin(), src.pixels.end(), source.get());
                std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[std::size_t(n) * a]);
                DoublingPass pass;
                pass.Run(source.get(), w, h, w, exact.get(), n, a, n, nullptr, 0, 0, last, nullptr);
                ref::Plane got(n, a);
                std::copy(exact.get(), exact.get() + std::size_t(n) * a, got.pixels.begin());
                ASSERT_TRUE(SamePlane(got, want));

                // (2) Guard bytes around and between the rows.
                const std::ptrdiff_t stride = n + 5;
                const std::size_t guard = std::size_t(4 * stride);
                const std::size_t size = guard + std::size_t(stride) * a + guard;
                std::vector<std::uint8_t> first;
                for (std::uint8_t fill : {std::uint8_t(0), std::uint8_t(255), std::uint8_t(77)}) {
                    std::vector<std::uint8_t> buffer(size, fill);
                    std::uint8_t* plane = buffer.data() + guard;
                    pass.Run(source.get(), w, h, w, plane, n, a, stride, nullptr, 0, 0, last,
                             nullptr);
                    ref::Plane inGuards(n, a);
                    for (int r = 0; r < a; ++r)
                        for (int c = 0; c < n; ++c)
                            inGuards.At(r, c) = plane[r * stride + c];
                    ASSERT_TRUE(SamePlane(inGuards, want)) << "guard value " << int(fill);
                    for (std::size_t i = 0; i < size; ++i) {
                        const bool inPlane = i >= guard && i < guard + std::size_t(stride) * a &&
                                             std::ptrdiff_t(i - guard) % stride < n;
                        if (!inPlane) {
                            ASSERT_EQ(buffer[i], fill) << "byte " << i << " outside the plane";
                        }
                    }
                }
            }
        }
    }
}

// Sample rows are made eight positions at a time where no position needs
// clamping, and rows sorted by spread eight pixels at a time, one by one
// elsewhere. Every width from just below the first that holds a group of
// eight to two groups beyond puts each number of leftovers, on rows of both
// parities, against the right edge. The plane ends its heap block, so an
// address checker catches a group that reads past the last row.
TEST(DoublingPass, EveryWidthAroundGroupsOfEightSamplesMatchesReference)
{
    std::uint64_t seed = 900;
    for (int w = 8; w <= 27; ++w) {
        for (int h : {6, 13}) {
            for (int kind = 0; kind < 3; ++kind) {
                const SourceImage src = kind == 0   ? NoiseImage(w, h, ++seed)
                                        : kind == 1 ? FewLevelsImage(w, h, ++seed)
                                                    : NaturalImage(w, h, ++seed);
                for (bool last : {false, true}) {
                    SCOPED_TRACE(::testing::Message() << src.name << (last ? " last pass" : ""));
                    const int n = 2 * w, a = 2 * h;
                    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[std::size_t(n) * a]);
                    DoublingPass pass;
                    pass.Run(src.pixels.data(), w, h, w, exact.get(), n, a, n, nullptr, 0, 0, last,
                             nullptr);
                    ref::Plane got(n, a);
                    std::copy(exact.get(), exact.get() + std::size_t(n) * a, got.pixels.begin());
                    ASSERT_TRUE(SamePlane(got, ReferenceDouble(src, last)));
                }
            }
        }
    }
}

// Planes the 32-bit key cannot cover keep the same windows and clamping:
// a full pass against the coordinate recursion of the reference.
TEST(DoublingPass, WidePlaneMatchesReference)
{
    const SourceImage src = NaturalImage(24600, 3, 8);
    ASSERT_FALSE(ref::FitsPackedKey(2 * src.width, 2 * src.height));
    const ref::Plane got = RunPass(src, {.lastPass = false}).Plane();
    EXPECT_TRUE(SamePlane(got, ReferenceDouble(src, false)));
}

TEST(DoublingPass, TallPlaneMatchesReference)
{
    const SourceImage src = NaturalImage(4, 8200, 9);
    ASSERT_FALSE(ref::FitsPackedKey(2 * src.width, 2 * src.height));
    const ref::Plane got = RunPass(src, {.lastPass = true}).Plane();
    EXPECT_TRUE(SamePlane(got, ReferenceDouble(src, true)));
}

namespace {

// Runs blocks on several threads, in no fixed order, with small blocks, as
// the engine's pool may.
class ThreadedScheduler : public quillon::RowScheduler {
public:
    void ForEachBlock(std::int64_t count, std::int64_t,
                      const std::function<void(std::int64_t, std::int64_t)>& work) override
    {
        std::vector<std::thread> threads;
        const std::int64_t grain = 3;
        std::atomic<std::int64_t> next{0};
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                for (;;) {
                    // Hand out blocks from the end first.
                    const std::int64_t k = next++;
                    const std::int64_t end = count - k * grain;
                    if (end <= 0)
                        return;
                    work(std::max<std::int64_t>(0, end - grain), end);
                }
            });
        }
        for (std::thread& t : threads)
            t.join();
    }
};

} // namespace

// Rows spread over threads in any order give the same bytes as the literal
// reference. The plain build doubles planes of a million source pixels. Under
// a sanitizer, which slows the literal reference down most, a side of 150
// stands in for 1000: each sweep still has 50 blocks or more for the four
// threads to take in any order, and every block edge, plane edge and thread
// hand-over that the sanitizers watch is still there.
TEST(DoublingPass, RowsSpreadOverThreadsMatchReference)
{
    const int side = quillon::test::kAnySanitizer ? 150 : 1000;
    struct Case {
        SourceImage source;
        bool lastPass;
    };
    const Case cases[] = {
        {NaturalImage(side, side, 4242), false}, {NoiseImage(side - 1, side, 4343), true},
        {NaturalImage(3, 400, 4444), false},     {NaturalImage(401, 3, 4545), true},
        {NoiseImage(33, 31, 4646), false},
    };
    ThreadedScheduler scheduler;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.source.name << (c.lastPass ? " last pass" : ""));
        DoublingPass pass;
        pass.SetScheduler(&scheduler);
        const ref::Plane got = RunPass(pass, c.source, {.lastPass = c.lastPass}).Plane();
        ASSERT_TRUE(SamePlane(got, ReferenceDouble(c.source, c.lastPass)));
    }
}
