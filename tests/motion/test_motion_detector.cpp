#include "motion/motion_detector.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace {

QImage uniform(int w, int h, QRgb colour)
{
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(colour);
    return image;
}

QImage gray(int w, int h, int level) { return uniform(w, h, qRgb(level, level, level)); }

// Records the notifications: 'M' for motion, 'N' for none.
struct Recorder {
    std::string calls;
    void attach(MotionDetector &d)
    {
        d.onMotion = [this](MotionDetector *) { calls += 'M'; };
        d.onNoMotion = [this](MotionDetector *) { calls += 'N'; };
    }
};

// The tint applied once to a pixel, straight from its rule.
QRgb tintOnce(QRgb p)
{
    auto scaled = [](int v) { return std::min(255, int(std::nearbyint(1.5 * v))); };
    const int v = std::max(scaled(qRed(p)), scaled(qGreen(p)));
    return qRgb(v, v, qBlue(p));
}

// How often each pixel is tinted when the given cells are: once per
// rectangle (the cell plus one pixel right and below) covering it, edges
// pulled back onto the last column and row.
std::vector<int> tintCounts(int w, int h, int columns, int rows, const std::vector<int> &cells)
{
    std::vector<int> times(size_t(w * h), 0);
    for (const int i : cells) {
        const int cx = i % columns, cy = i / columns;
        const int x0 = int(double(w) / columns * cx), y0 = int(double(h) / rows * cy);
        for (int y = y0; y <= y0 + h / rows; ++y)
            for (int x = x0; x <= x0 + w / columns; ++x)
                ++times[size_t(std::min(y, h - 1)) * size_t(w) + size_t(std::min(x, w - 1))];
    }
    return times;
}

// A pseudo-random generator of bytes, and frames of noise from it.
struct Noise {
    uint32_t seed;
    uint32_t next()
    {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0xff;
    }
    QImage frame(int w, int h)
    {
        QImage frame(w, h, QImage::Format_RGB888);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                frame.setPixel(x, y, qRgb(next(), next(), next()));
        return frame;
    }
};

} // namespace

TEST(MotionDetector, CreatedState)
{
    MotionDetector d;
    EXPECT_EQ(d.columns(), 25);
    EXPECT_EQ(d.rows(), 25);
    EXPECT_EQ(d.sensitivity, 5);
    EXPECT_EQ(d.holdFrames(), 1);
    EXPECT_TRUE(d.highlight);
    EXPECT_FALSE(d.phase());
    EXPECT_FALSE(d.busy());
    EXPECT_EQ(d.width(), 320);
    EXPECT_EQ(d.height(), 240);
    EXPECT_EQ(d.tableA().size(), 625u);
}

// A uniform gray frame has cell luma equal to its level, so a step from
// black to level L is a luma change of exactly L in every cell.
TEST(MotionDetector, ThresholdBySensitivityAtItsEdges)
{
    struct Case {
        int sensitivity;
        int change;
        bool motion;
    };
    const Case cases[] = {
        {0, 255, false},
        {1, 186, true},
        {1, 185, false},
        {2, 142, true},
        {2, 141, false},
        {3, 112, true},
        {3, 111, false},
        {4, 87, true},
        {4, 86, false},
        {5, 67, true},
        {5, 66, false},
        {6, 51, true},
        {6, 50, false},
        {7, 36, true},
        {7, 35, false},
        {8, 23, true},
        {8, 22, false},
        {9, 12, true},
        {9, 11, false},
        {10, 2, true},
        {10, 1, false},
        {11, 0, true},
        {50, 0, true},
        {-1, 255, false},
        {-5, 255, false},
    };
    for (const Case &c : cases) {
        MotionDetector d;
        d.setColumns(20);
        d.setRows(20);
        d.sensitivity = c.sensitivity;
        Recorder rec;
        rec.attach(d);
        d.processFrame(gray(64, 48, 0));
        d.processFrame(gray(64, 48, c.change));
        ASSERT_EQ(rec.calls.size(), 2u);
        EXPECT_EQ(rec.calls[1] == 'M', c.motion) << "sensitivity " << c.sensitivity << " change " << c.change;
        EXPECT_EQ(d.motion(), c.motion);
        EXPECT_EQ(d.markedCells(), c.motion ? 400 : 0);
    }
}

TEST(MotionDetector, ScaledDifferenceRoundsTiesToEven)
{
    auto gray = [](uint8_t v) { return CellColour{v, v, v, 0}; };
    // 20 x 1.725 = 34.5 and 60 x 1.725 = 103.5: the two kinds of tie.
    EXPECT_EQ(MotionDetector::difference(gray(20), gray(0)), 34);
    EXPECT_EQ(MotionDetector::difference(gray(0), gray(60)), 104);
    EXPECT_EQ(MotionDetector::difference(gray(1), gray(0)), 2);
    EXPECT_EQ(MotionDetector::difference(gray(255), gray(0)), 440);
    // Luma weights 77/150/29 out of 256, truncated.
    EXPECT_EQ(MotionDetector::difference(CellColour{0, 0, 255, 0}, gray(0)), 131); // red: luma 76
    EXPECT_EQ(MotionDetector::difference(CellColour{0, 255, 0, 0}, gray(0)), 257); // green: luma 149
    EXPECT_EQ(MotionDetector::difference(CellColour{255, 0, 0, 0}, gray(0)), 48); // blue: luma 28
}

// Grid 1 x 1 over a 4 x 2 frame samples only (1,1) and (3,1). Every other
// pixel is white so that sampling the wrong pixels shows, and the two samples
// make the cell mean a half that only ties-to-even rounding gets right.
TEST(MotionDetector, CellMeansRoundTiesToEvenFromOddPixelsOnly)
{
    struct Case {
        int a, b;
        int sensitivity;
        uint8_t mean;
        bool motion;
    };
    const Case cases[] = {
        {66, 67, 5, 66, false}, // 66.5 -> 66: half-up rounding would call it motion
        {67, 68, 5, 68, true}, // 67.5 -> 68
        {11, 12, 9, 12, true}, // 11.5 -> 12: truncation would miss it
        {10, 11, 9, 10, false}, // 10.5 -> 10
    };
    for (const Case &c : cases) {
        QImage frame = gray(4, 2, 255);
        frame.setPixel(1, 1, qRgb(c.a, c.a, c.a));
        frame.setPixel(3, 1, qRgb(c.b, c.b, c.b));
        MotionDetector d;
        d.setColumns(1);
        d.setRows(1);
        d.sensitivity = c.sensitivity;
        d.processFrame(frame);
        const CellColour &cell = d.tableA()[0];
        EXPECT_EQ(cell.red, c.mean) << c.a << "/" << c.b;
        EXPECT_EQ(cell.green, c.mean);
        EXPECT_EQ(cell.blue, c.mean);
        EXPECT_EQ(d.motion(), c.motion) << c.a << "/" << c.b;
    }
}

// Pure red has luma 76, pure blue 28; at sensitivity 6 (51 levels) only red
// is motion, so swapped channels show in the verdict.
TEST(MotionDetector, SamplesTheFramesOwnRedGreenBlue)
{
    const QImage::Format formats[] = {QImage::Format_RGB888, QImage::Format_RGB32, QImage::Format_BGR888};
    for (QImage::Format format : formats) {
        for (bool red : {true, false}) {
            MotionDetector d;
            d.setColumns(2);
            d.setRows(2);
            d.sensitivity = 6;
            d.highlight = false;
            const QImage frame = uniform(8, 8, red ? qRgb(255, 0, 0) : qRgb(0, 0, 255)).convertToFormat(format);
            d.processFrame(frame);
            EXPECT_EQ(d.motion(), red) << format;
            EXPECT_EQ(d.tableA()[3].red, red ? 255 : 0);
            EXPECT_EQ(d.tableA()[3].blue, red ? 0 : 255);
            EXPECT_EQ(d.image().format(), QImage::Format_RGB888);
            EXPECT_EQ(d.image().pixel(0, 0), frame.pixel(0, 0)) << "Image holds the frame";
        }
    }
}

TEST(MotionDetector, FirstFrameAndFirstAfterGridChangeAreComparedWithBlack)
{
    MotionDetector d;
    d.setColumns(20);
    d.setRows(20);
    Recorder rec;
    rec.attach(d);
    d.processFrame(gray(40, 40, 66)); // below the 67 levels of sensitivity 5
    d.processFrame(gray(40, 40, 67)); // a change of 1 level
    d.setColumns(20); // same count, tables still start over
    d.processFrame(gray(40, 40, 67));
    d.setRows(10);
    d.processFrame(gray(40, 40, 67));
    d.processFrame(gray(40, 40, 67));
    EXPECT_EQ(rec.calls, "NNMMN");
}

// Cells map with the new size and compare with means taken at the old one:
// a frame scaled up keeps its halves in the same cells.
TEST(MotionDetector, FrameSizeChangeMapsCellsWithTheNewSize)
{
    auto halves = [](int w, int h) {
        QImage image = gray(w, h, 0);
        QPainter(&image).fillRect(w / 2, 0, w - w / 2, h, QColor(200, 200, 200));
        return image;
    };
    MotionDetector d;
    d.setColumns(2);
    d.setRows(1);
    d.sensitivity = 9;
    d.processFrame(halves(40, 20));
    EXPECT_TRUE(d.motion()); // the right half against black
    d.processFrame(halves(80, 30));
    EXPECT_FALSE(d.motion());
    EXPECT_EQ(d.image().size(), QSize(80, 30));
    EXPECT_EQ(d.width(), 80);
    EXPECT_EQ(d.height(), 30);
}

// Grid 4 x 1 on a 4-pixel-wide frame samples x = 1 and 3 only, so cells 0
// and 2 get no samples and keep the means of two analyses ago.
TEST(MotionDetector, CellsWithoutSamplesKeepTheirOlderMeans)
{
    MotionDetector d;
    d.setColumns(4);
    d.setRows(1);
    d.sensitivity = 9;
    d.processFrame(gray(8, 2, 50)); // table A: 50 everywhere
    d.processFrame(gray(8, 2, 100)); // table B: 100 everywhere
    d.processFrame(gray(4, 2, 100)); // table A: cells 1 and 3 get 100
    EXPECT_TRUE(d.motion());
    EXPECT_EQ(d.markedCells(), 2);
    const CellColours &a = d.tableA();
    EXPECT_EQ(a[0].red, 50);
    EXPECT_EQ(a[1].red, 100);
    EXPECT_EQ(a[2].red, 50);
    EXPECT_EQ(a[3].red, 100);
    EXPECT_EQ(a[0].hold, 1);
    EXPECT_EQ(a[1].hold, 0);

    // Narrower than the grid in both directions: nothing breaks, cells keep.
    d.setColumns(20);
    d.setRows(20);
    d.processFrame(gray(3, 3, 200));
    EXPECT_EQ(d.markedCells(), 1);
    // The only sample, (1,1), falls in cell column 6, row 6; the table just
    // written is the reference of the next frame.
    const CellColours &written = d.phase() ? d.tableA() : d.tableB();
    EXPECT_EQ(written[6 * 20 + 6].red, 200);
    EXPECT_EQ(written[6 * 20 + 6].hold, 1);
}

TEST(MotionDetector, HoldFramesKeepCellsMarked)
{
    struct Case {
        int hold;
        std::vector<int> levels;
        const char *marked; // per analysed frame: '1' marked (and tinted)
        const char *calls;
    };
    const std::vector<int> once = {0, 100, 100, 100, 100, 100};
    const Case cases[] = {
        {1, once, "010000", "NMNNNN"}, {3, once, "011100", "NMNNNN"}, {0, once, "010000", "NMNNNN"}, // ignored: stays 1
        {-2, once, "010000", "NMNNNN"}, // ignored
        {2, {0, 100, 100, 40, 40, 40}, "011110", "NMNMNN"}, // a new change restarts the count
    };
    for (const Case &c : cases) {
        MotionDetector d;
        d.setColumns(1);
        d.setRows(1);
        d.sensitivity = 9;
        d.setHoldFrames(c.hold);
        Recorder rec;
        rec.attach(d);
        std::string marked;
        for (size_t i = 0; i < c.levels.size(); ++i) {
            const int level = c.levels[i];
            d.processFrame(gray(6, 6, level));
            marked += d.markedCells() ? '1' : '0';
            const bool tinted = d.image().pixel(2, 2) != qRgb(level, level, level);
            EXPECT_EQ(tinted, d.markedCells() == 1) << "hold " << c.hold << " frame " << i;
            EXPECT_EQ(d.tableA()[0].hold, d.tableB()[0].hold);
        }
        EXPECT_EQ(marked, c.marked) << "hold " << c.hold;
        EXPECT_EQ(rec.calls, c.calls) << "hold " << c.hold;
    }
}

// 8 x 4 frame, grid 2 x 2: cells are 4 x 2 and every tinted rectangle 5 x 3.
// Column 4 and row 2 lie in two rectangles; column 7 and row 3 are reached
// twice by rectangles running past the edge.
TEST(MotionDetector, TintOverhangBrightensSharedAndEdgePixelsAgain)
{
    MotionDetector d;
    d.setColumns(2);
    d.setRows(2);
    d.sensitivity = 9;
    // 10 x 1.5 = 15, 103 x 1.5 = 154.5 -> 154 (ties to even); both become 154.
    d.processFrame(uniform(8, 4, qRgb(10, 103, 7)));
    ASSERT_EQ(d.markedCells(), 4);

    const int timesX[8] = {1, 1, 1, 1, 2, 1, 1, 2};
    const int timesY[4] = {1, 1, 2, 2};
    const int levelAfter[5] = {0, 154, 231, 255, 255}; // 154 -> 231 -> 346.5 capped
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) {
            const QRgb p = d.image().pixel(x, y);
            const int times = timesX[x] * timesY[y];
            EXPECT_EQ(qRed(p), levelAfter[times]) << x << "," << y;
            EXPECT_EQ(qGreen(p), levelAfter[times]) << x << "," << y;
            EXPECT_EQ(qBlue(p), 7);
        }
    }

    // Highlight off leaves the working image an exact copy.
    d.highlight = false;
    d.setColumns(2);
    d.processFrame(uniform(8, 4, qRgb(10, 103, 7)));
    EXPECT_TRUE(d.motion());
    EXPECT_EQ(d.image().pixel(4, 2), qRgb(10, 103, 7));
}

TEST(MotionDetector, NoAnalysisWithoutFrameOrGrid)
{
    MotionDetector d;
    Recorder rec;
    rec.attach(d);
    d.processFrame(QImage());
    EXPECT_EQ(d.width(), 320);
    d.setColumns(0);
    d.processFrame(gray(10, 12, 200));
    EXPECT_EQ(d.image().size(), QSize(10, 12)); // resized before the grid check
    d.setColumns(5);
    d.setRows(-1);
    d.processFrame(gray(10, 12, 200));
    EXPECT_TRUE(d.tableA().empty());
    EXPECT_EQ(rec.calls, "");
    EXPECT_FALSE(d.phase());
    d.setRows(5);
    d.processFrame(gray(10, 12, 200));
    EXPECT_EQ(rec.calls, "M");
    EXPECT_TRUE(d.phase());
}

TEST(MotionDetector, ReentryFromANotificationDoesNothing)
{
    MotionDetector d;
    d.setColumns(4);
    d.setRows(4);
    int notifications = 0;
    bool busyInside = false;
    d.onMotion = [&](MotionDetector *sender) {
        ++notifications;
        busyInside = sender->busy();
        const bool phase = sender->phase();
        sender->processFrame(gray(16, 16, 0)); // would be a motion frame
        EXPECT_EQ(sender->phase(), phase);
        EXPECT_EQ(sender->image().pixel(0, 0), qRgb(255, 255, 200)); // 200 tinted stays
    };
    d.onNoMotion = [&](MotionDetector *) { ++notifications; };
    d.processFrame(gray(16, 16, 200));
    EXPECT_EQ(notifications, 1);
    EXPECT_TRUE(busyInside);
    EXPECT_FALSE(d.busy());
}

TEST(MotionDetector, BusyIsClearedWhenAHandlerThrows)
{
    MotionDetector d;
    d.setColumns(4);
    d.setRows(4);
    d.onMotion = [](MotionDetector *) { throw std::runtime_error("handler"); };
    EXPECT_THROW(d.processFrame(gray(16, 16, 200)), std::runtime_error);
    EXPECT_FALSE(d.busy());
    int none = 0;
    d.onNoMotion = [&](MotionDetector *) { ++none; };
    d.processFrame(gray(16, 16, 200));
    EXPECT_EQ(none, 1);
}

// A caller that keeps the working image keeps the picture it took.
TEST(MotionDetector, KeptWorkingImageIsNotOverwritten)
{
    MotionDetector d;
    d.setColumns(2);
    d.setRows(2);
    d.highlight = false;
    d.processFrame(gray(8, 8, 10));
    const QImage kept = d.image();
    d.processFrame(gray(8, 8, 90));
    EXPECT_EQ(kept.pixel(3, 3), qRgb(10, 10, 10));
    EXPECT_EQ(d.image().pixel(3, 3), qRgb(90, 90, 90));
}

// Without tinted cells the working image is the frame itself, and once the
// detector lets go of it the caller draws on its frame without a copy;
// tinted cells never reach the frame, neither after a quiet frame nor in a
// run of tinted frames.
TEST(MotionDetector, WorkingImageCopiesOnlyToTint)
{
    MotionDetector d;
    d.setColumns(4);
    d.setRows(4);
    QImage still = gray(16, 16, 0);
    d.processFrame(still);
    EXPECT_EQ(d.image().constBits(), still.constBits());
    EXPECT_FALSE(still.isDetached());
    d.dropImage();
    EXPECT_TRUE(still.isDetached()) << "drawing on the frame would copy it";

    const QImage first = gray(16, 16, 200); // tinted after a quiet frame
    const QImage second = gray(16, 16, 20); // tinted after a tinted one
    for (const QImage &frame : {first, second}) {
        d.processFrame(frame);
        ASSERT_TRUE(d.motion());
        EXPECT_NE(d.image().constBits(), frame.constBits());
        EXPECT_EQ(frame.pixel(5, 5), gray(1, 1, qRed(frame.pixel(0, 0))).pixel(0, 0));
        EXPECT_NE(d.image().pixel(5, 5), frame.pixel(5, 5)) << "cell not tinted";
        EXPECT_EQ(d.image().pixel(5, 5) & 0xff, frame.pixel(5, 5) & 0xff) << "blue is never tinted";
    }
}

// The sampler sums whole rows per cell row; this checks it against a plain
// pixel-by-pixel reading of the sampling rule on noisy frames of awkward
// sizes, grids that do not divide them, and cells taller than 16-bit sums
// could hold without flushing.
TEST(MotionDetector, CellMeansMatchAPlainReadingOfTheSamplingRule)
{
    struct Case {
        int w, h, columns, rows;
    };
    const Case cases[] = {{1, 1, 1, 1}, {5, 3, 2, 2}, {33, 17, 20, 20}, {97, 61, 7, 5}, {640, 480, 20, 20},
        {70, 1200, 3, 1}, {1283, 9, 20, 3}, {3, 600, 25, 25}};
    Noise noise{12345};
    for (const Case &c : cases) {
        QImage frame = noise.frame(c.w, c.h);
        if (c.h >= 1200) // a bright column block to make overflowing sums show
            QPainter(&frame).fillRect(0, 0, c.w / 2, c.h, Qt::white);

        std::vector<uint64_t> sr(size_t(c.columns * c.rows)), sg(sr.size()), sb(sr.size()), n(sr.size());
        for (int y = 1; y < c.h; y += 2) {
            for (int x = 1; x < c.w; x += 2) {
                const int cx = int(double(c.columns) / c.w * x);
                const int cy = int(double(c.rows) / c.h * y);
                const size_t i = size_t(cy) * size_t(c.columns) + size_t(cx);
                const QRgb p = frame.pixel(x, y);
                sr[i] += qRed(p);
                sg[i] += qGreen(p);
                sb[i] += qBlue(p);
                ++n[i];
            }
        }
        auto mean = [](uint64_t sum, uint64_t count) {
            if (count == 0)
                return 0;
            const double m = double(sum) / double(count);
            return int(std::nearbyint(m)); // default rounding mode: ties to even
        };

        MotionDetector d;
        d.setColumns(c.columns);
        d.setRows(c.rows);
        d.processFrame(frame);
        const CellColours &table = d.tableA();
        for (size_t i = 0; i < table.size(); ++i) {
            ASSERT_EQ(table[i].red, mean(sr[i], n[i])) << c.w << "x" << c.h << " cell " << i;
            ASSERT_EQ(table[i].green, mean(sg[i], n[i])) << c.w << "x" << c.h << " cell " << i;
            ASSERT_EQ(table[i].blue, mean(sb[i], n[i])) << c.w << "x" << c.h << " cell " << i;
        }
        EXPECT_EQ(d.image().size(), frame.size());
        if (c.w * c.h < 100000) {
            d.highlight = false;
            d.processFrame(frame);
            EXPECT_EQ(d.image(), frame) << "the working image is the frame";
        }
    }
}

// Every cell tinted over noise: each pixel must be brightened once per
// rectangle covering it (two or more where rectangles meet or run past the
// edge), by the rule applied pixel by pixel.
TEST(MotionDetector, TintOfEveryCellFollowsThePixelRule)
{
    struct Case {
        int w, h, grid;
    };
    // Wide cells too, whose rows are tinted many pixels at a time.
    const Case cases[] = {{64, 48, 20}, {101, 37, 20}, {13, 9, 4}, {3, 2, 5}, {400, 30, 5}, {203, 20, 3}, {1283, 7, 1}};
    Noise noise{99};
    for (const Case &c : cases) {
        const QImage frame = noise.frame(c.w, c.h);
        std::vector<int> all(size_t(c.grid * c.grid));
        std::iota(all.begin(), all.end(), 0);
        const std::vector<int> times = tintCounts(c.w, c.h, c.grid, c.grid, all);

        MotionDetector d;
        d.setColumns(c.grid);
        d.setRows(c.grid);
        d.sensitivity = 11; // every cell of every frame counts as changed
        d.processFrame(frame);
        ASSERT_EQ(d.markedCells(), c.grid * c.grid);
        for (int y = 0; y < c.h; ++y) {
            for (int x = 0; x < c.w; ++x) {
                QRgb expected = frame.pixel(x, y);
                for (int i = 0; i < times[size_t(y) * size_t(c.w) + size_t(x)]; ++i)
                    expected = tintOnce(expected);
                ASSERT_EQ(d.image().pixel(x, y), expected) << c.w << "x" << c.h << " at " << x << "," << y;
            }
        }
    }
}

// The tint as a picture's copier applies it: any set of cells, any part of
// a row, against the rule applied pixel by pixel. Patterns with neighbours
// (overlaps tinted twice), lone cells, cells on the right and bottom edges
// (pulled back onto the last column and row) and frames smaller than the grid.
TEST(MotionTint, AnySetOfCellsInAnyPartOfARowFollowsThePixelRule)
{
    struct Case {
        int w, h, columns, rows;
        int everyNth; // cells whose index is a multiple; 0: a pseudo-random half
    };
    const Case cases[] = {{64, 48, 20, 20, 2}, {101, 37, 20, 20, 0}, {3, 2, 5, 5, 0}, {13, 9, 4, 4, 3},
        {640, 480, 20, 20, 7}, {650, 491, 20, 20, 0}, {1283, 7, 1, 1, 1}, {40, 40, 20, 20, 21}, {97, 61, 7, 3, 0},
        {5, 40, 9, 2, 0}, {30, 7, 2, 25, 2}};
    Noise noise{7};
    for (const Case &c : cases) {
        std::vector<int> cells;
        for (int i = 0; i < c.columns * c.rows; ++i)
            if (c.everyNth ? i % c.everyNth == 0 : (noise.next() & 1))
                cells.push_back(i);
        cells.push_back(c.columns * c.rows - 1); // the bottom right corner always
        cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
        const std::vector<int> times = tintCounts(c.w, c.h, c.columns, c.rows, cells);
        const QImage frame = noise.frame(c.w, c.h);

        MotionTint tint;
        tint.assign(c.w, c.h, c.columns, c.rows, cells);
        for (int y = 0; y < c.h; ++y) {
            bool touched = false;
            std::vector<QRgb> expected(size_t(c.w));
            for (int x = 0; x < c.w; ++x) {
                expected[size_t(x)] = frame.pixel(x, y);
                for (int i = 0; i < times[size_t(y) * size_t(c.w) + size_t(x)]; ++i)
                    expected[size_t(x)] = tintOnce(expected[size_t(x)]);
                touched |= times[size_t(y) * size_t(c.w) + size_t(x)] > 0;
            }
            ASSERT_EQ(tint.touchesRow(y), touched) << c.w << "x" << c.h << " row " << y;
            // The whole row and parts of it, as a view shows a corner: parts
            // that stop short of the end, one pixel inside and at the end.
            const int spans[][2] = {{0, c.w}, {c.w / 4, std::max(1, c.w / 3)}, {c.w / 2, 1}, {c.w - 1, 1},
                {int(noise.next()) % c.w, 0}, {0, std::max(1, c.w / 2)}};
            for (const auto &span : spans) {
                const int x = span[0];
                const int count = span[1] > 0 ? std::min(span[1], c.w - x) : c.w - x;
                std::vector<uchar> row(frame.constScanLine(y) + 3 * x, frame.constScanLine(y) + 3 * (x + count));
                tint.tintRow(row.data(), y, x, count);
                for (int i = 0; i < count; ++i)
                    ASSERT_EQ(qRgb(row[size_t(3 * i)], row[size_t(3 * i + 1)], row[size_t(3 * i + 2)]),
                        expected[size_t(x + i)])
                        << c.w << "x" << c.h << " at " << x + i << "," << y << " part from " << x;
            }
        }
    }
}

// The view samples a frame on its stream thread and hands the sums over
// with it: the analysis must be the one the detector makes itself, and sums
// for another size or grid must not be used.
TEST(MotionDetector, SumsTakenElsewhereGiveTheSameAnalysis)
{
    Noise noise{3};
    const QImage f1 = noise.frame(97, 61), f2 = noise.frame(97, 61), small = noise.frame(50, 40);
    MotionDetector own, given;
    for (MotionDetector *d : {&own, &given}) {
        d->setColumns(7);
        d->setRows(5);
        d->sensitivity = 9;
    }
    auto same = [&](const char *what) {
        ASSERT_EQ(own.motion(), given.motion()) << what;
        ASSERT_EQ(own.markedCells(), given.markedCells()) << what;
        const auto equal = [](const CellColours &x, const CellColours &y) {
            return std::equal(x.begin(), x.end(), y.begin(), y.end(), [](const CellColour &a, const CellColour &b) {
                return a.red == b.red && a.green == b.green && a.blue == b.blue && a.hold == b.hold;
            });
        };
        ASSERT_TRUE(equal(own.tableA(), given.tableA())) << what;
        ASSERT_TRUE(equal(own.tableB(), given.tableB())) << what;
        EXPECT_EQ(own.image(), given.image()) << what;
    };
    CellSampler sums;
    for (const QImage *frame : {&f1, &f2, &f1}) {
        sums.sample(*frame, 7, 5);
        own.processFrame(*frame);
        given.processFrame(*frame, &sums);
        same("sums of the frame");
    }
    sums.sample(f2, 5, 5);
    own.processFrame(f2);
    given.processFrame(f2, &sums);
    same("sums for another grid");
    sums.sample(f1, 7, 5);
    own.processFrame(small);
    given.processFrame(small, &sums);
    same("sums for another size");
}

TEST(MotionDetector, GridTooLargeToAllocateLeavesTheOldOne)
{
    MotionDetector d;
    d.setColumns(20);
    d.setRows(20);
    d.processFrame(gray(40, 40, 100));
    EXPECT_ANY_THROW(d.setColumns(2000000000)); // 4e10 cells
    EXPECT_EQ(d.columns(), 20);
    EXPECT_EQ(d.tableA().size(), 400u);
    d.processFrame(gray(40, 40, 100));
    EXPECT_FALSE(d.motion()); // still compared with the frame before
}
