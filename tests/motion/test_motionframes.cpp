/*
 * Checks TMotionFrameList, the bounded buffer that keeps the newest camera frames so that frames
 * from before a motion report can still be written. A caller reports motion with MarkMotion, then
 * adds each frame with AddFrame, then asks FrameToRecord for at most one frame to write; Recorded
 * replays that order frame by frame. The tests fix which ids get written for a given capacity and
 * after-count. They also check how capacity changes treat the kept frames, that each kept frame is
 * its own copy of the caller's image with its id and time code, and that the window end does not
 * overflow.
 */
#include "motion/vs_uMotionDetectionFrames.h"

#include <QDate>
#include <QDateTime>
#include <QPainter>
#include <QTime>
#include <cmath>
#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace {

QImage Numbered(int64_t id)
{
    QImage image(4, 4, QImage::Format_RGB888);
    // The red channel carries id % 256, so a frame's id can be read back from any pixel; for
    // example, id 2 gives qRgb(2, 0, 0).
    image.fill(qRgb(int(id % 256), 0, 0));
    return image;
}

// Runs the camera view's order for frames 0 .. count-1 and returns the ids
// of the frames written to the video file.
std::vector<int64_t> Recorded(int capacity, int after, const std::set<int64_t> &motion, int count)
{
    TMotionFrameList list(capacity, after);
    std::vector<int64_t> written;
    for (int64_t id = 0; id < count; ++id) {
        if (motion.count(id))
            list.MarkMotion(id);
        list.AddFrame(Numbered(id), id);
        // Checked after every add: the buffer never holds more than its capacity, and a negative
        // capacity counts as 0.
        EXPECT_LE(list.Count(), std::max(capacity, 0));
        // At most one frame is written per added frame, so the written list has one entry for each
        // add made while the window is open.
        if (TMotionFrame *frame = list.FrameToRecord())
            written.push_back(frame->FrameId);
    }
    return written;
}

std::vector<int64_t> Range(int64_t first, int64_t last)
{
    std::vector<int64_t> ids;
    for (int64_t id = first; id <= last; ++id)
        ids.push_back(id);
    return ids;
}

} // namespace

TEST(MotionFrames, WrittenFramesAroundMotion)
{
    struct Case {
        const char *name;
        int capacity, after;
        std::set<int64_t> motion;
        std::vector<int64_t> written;
    };
    // Motion at m = 20 with A = 10 keeps the window open for ids 20..29. Each of those 10 adds
    // writes the oldest kept frame, id - N + 1, which for N = 5 gives 16..25. With N = 10 and A =
    // 3, only ids 20..22 write, giving 11..13. A second report at 25 moves the end to 35, so 15
    // writes give 16..30. While the buffer is still filling, the oldest frame is 0, so motion at 2
    // with A = 5 writes frame 0 five times.
    const Case cases[] = {
        // m - N + 1 .. m + A - N
        {"window longer than buffer", 5, 10, {20}, Range(16, 25)},
        {"after smaller than before: all before the motion", 10, 3, {20}, Range(11, 13)},
        {"after 0 writes nothing", 10, 0, {20}, {}},
        {"capacity 0 writes nothing", 0, 10, {20}, {}},
        {"second report extends to m2 + A", 5, 10, {20, 25}, Range(16, 30)},
        {"buffer still filling repeats the oldest", 10, 5, {2}, {0, 0, 0, 0, 0}},
        {"no motion", 5, 10, {}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Recorded(c.capacity, c.after, c.motion, 60), c.written) << c.name;
}

TEST(MotionFrames, CapacityZeroKeepsNothing)
{
    // With capacity 0 the frame is dropped, yet its id still becomes LastFrameId and MarkMotion
    // still sets the window end to 0 + 5; with nothing kept, there is nothing to record.
    TMotionFrameList list(0, 5);
    list.MarkMotion(0);
    list.AddFrame(Numbered(0), 0);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.LastFrameId(), 0);
    EXPECT_EQ(list.EndFrameId(), 5);
    EXPECT_EQ(list.FrameToRecord(), nullptr);
}

TEST(MotionFrames, LoweringCapacityEmptiesRaisingKeeps)
{
    // An after-count of 0 keeps recording out of play. Six adds into a buffer of 4 drop ids 0 and
    // 1, leaving 2..5.
    TMotionFrameList list(4, 0);
    for (int64_t id = 0; id < 6; ++id)
        list.AddFrame(Numbered(id), id);
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(list.Frame(0).FrameId, 2);

    list.SetMaxFrames(6); // raising keeps the frames and lets the buffer grow
    EXPECT_EQ(list.Count(), 4);
    // Ids 6..9 would bring the count to 8 against a capacity of 6, so ids 2 and 3 are dropped and
    // 4 becomes the oldest.
    for (int64_t id = 6; id < 10; ++id)
        list.AddFrame(Numbered(id), id);
    EXPECT_EQ(list.Count(), 6);
    EXPECT_EQ(list.Frame(0).FrameId, 4);

    list.SetMaxFrames(6); // equal keeps
    EXPECT_EQ(list.Count(), 6);
    list.SetMaxFrames(5); // lowering empties
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.MaxFrames(), 5);
    list.AddFrame(Numbered(10), 10);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.LastFrameId(), 10); // window state survives
}

TEST(MotionFrames, AddFrameKeepsACopyWithItsAttributes)
{
    TMotionFrameList list(3, 2);
    QImage frame(8, 8, QImage::Format_RGB888);
    frame.fill(qRgb(10, 20, 30));
    const int64_t id = int64_t(5) << 32; // beyond 32 bits
    const QDateTime before = QDateTime::currentDateTime();
    list.AddFrame(frame, id);

    // Later drawing on the caller's frame, by painter and by pixel access.
    QPainter(&frame).fillRect(0, 0, 8, 8, Qt::white);
    frame.setPixel(1, 1, qRgb(1, 2, 3));
    frame.bits()[0] = 99;

    // TMotionFrame is read here as a QImage. Drawing on the caller's image after AddFrame, through
    // QPainter or through bits(), leaves the kept pixels unchanged.
    const TMotionFrame &kept = list.Frame(0);
    EXPECT_EQ(kept.pixel(0, 0), qRgb(10, 20, 30));
    EXPECT_EQ(kept.pixel(1, 1), qRgb(10, 20, 30));
    EXPECT_EQ(kept.FrameId, id);
    EXPECT_FALSE(kept.Recorded);
    EXPECT_EQ(list.LastFrameId(), id);

    // Days since 30 December 1899 in local time.
    const double expected = QDate(1899, 12, 30).daysTo(before.date())
                            + before.time().msecsSinceStartOfDay() / 86400000.0;
    // The tolerance is 60 seconds expressed in days, so the time code only has to be taken within
    // a minute of the add.
    EXPECT_NEAR(kept.TimeCode, expected, 60.0 / 86400.0);

    list.MarkMotion(id);
    // The window end is the motion id plus the after-count of 2. LastFrameId is still id, so the
    // frame just added is offered for recording and stays in the buffer.
    EXPECT_EQ(list.EndFrameId(), id + 2);
    EXPECT_EQ(list.FrameToRecord(), &list.Frame(0));
    EXPECT_EQ(list.Count(), 1); // stays in the buffer
}

// Dropping a frame while someone still holds its picture, and frames of
// another size or format, leave every kept picture as it was added.
TEST(MotionFrames, FramesKeepTheirOwnPictures)
{
    TMotionFrameList list(2, 0);
    for (int64_t id = 0; id < 2; ++id)
        list.AddFrame(Numbered(id), id);
    // Frame 0 is copied out as a QImage before the third add drops it from the two-frame buffer;
    // the copy still shows red 0 afterwards.
    const QImage held = list.Frame(0); // e.g. a recorder still holding frame 0
    list.AddFrame(Numbered(2), 2);
    EXPECT_EQ(held.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(list.Frame(1).pixel(0, 0), qRgb(2, 0, 0));

    QImage larger(6, 5, QImage::Format_RGB32);
    larger.fill(qRgb(7, 8, 9));
    // A frame of another size and format takes the oldest slot and keeps its own 6 x 5 size,
    // format and pixels, with Recorded starting false.
    list.AddFrame(larger, 3);
    const TMotionFrame &last = list.Frame(1);
    EXPECT_EQ(last.size(), QSize(6, 5));
    EXPECT_EQ(last.format(), QImage::Format_RGB32);
    EXPECT_EQ(last.pixel(5, 4), qRgb(7, 8, 9));
    EXPECT_EQ(last.FrameId, 3);
    EXPECT_FALSE(last.Recorded);

    list.AddFrame(Numbered(4), 4);
    list.AddFrame(Numbered(5), 5);
    // Two more adds cycle both slots, and the slot that held the larger picture goes back to 4 x
    // 4.
    EXPECT_EQ(list.Frame(0).pixel(3, 3), qRgb(4, 0, 0));
    EXPECT_EQ(list.Frame(1).pixel(3, 3), qRgb(5, 0, 0));
    EXPECT_EQ(list.Frame(1).size(), QSize(4, 4));
}

TEST(MotionFrames, WindowEndDoesNotWrapAtTheTopOfTheRange)
{
    TMotionFrameList list(2, 10);
    const int64_t top = std::numeric_limits<int64_t>::max() - 3;
    // top + 10 is beyond the int64_t range. The frame added at top is offered only if the window
    // end stays above top and has not wrapped below it.
    list.MarkMotion(top);
    list.AddFrame(Numbered(0), top);
    EXPECT_NE(list.FrameToRecord(), nullptr);
}
