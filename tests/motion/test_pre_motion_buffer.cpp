/*
 * Checks PreMotionBuffer, which keeps the newest CameraFrame values as BufferedFrame records so
 * that frames from before a motion report can still be written. The caller's order is markMotion
 * for a reported frame, then addFrame, then frameToRecord, which gives at most one record to write
 * per added frame. Besides the capacity and window rules, the tests check that each record carries
 * the camera frame's JPEG bytes, picture, time, arrival time and damaged flag, plus its 64-bit id
 * and a time code. They also check that later changes to the caller's data leave the records as
 * they were added.
 */
#include "motion/pre_motion_buffer.h"

#include <QDate>
#include <QDateTime>
#include <QPainter>
#include <QTime>
#include <cmath>
#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace {

CameraFrame numbered(int64_t id)
{
    CameraFrame frame;
    // The JPEG bytes are the id as decimal text, so a record's id shows in its jpeg field, for
    // example "4" for id 4; arrival time is 40 ms per id.
    frame.jpeg = QByteArray::number(qlonglong(id));
    frame.size = QSize(4, 4);
    frame.arrivalMs = id * 40;
    return frame;
}

CameraFrame withPicture(const QImage &picture)
{
    // Builds a frame that holds only a decoded picture, with size taken from it; jpeg stays empty.
    CameraFrame frame;
    frame.picture = picture;
    frame.size = picture.size();
    return frame;
}

// Runs the camera view's order for frames 0 .. count-1 and returns the ids
// of the frames written to the video file.
std::vector<int64_t> recorded(int capacity, int after, const std::set<int64_t> &motion, int count)
{
    PreMotionBuffer list(capacity, after);
    std::vector<int64_t> written;
    for (int64_t id = 0; id < count; ++id) {
        if (motion.count(id))
            list.markMotion(id);
        list.addFrame(numbered(id), id);
        // After every add the count stays within the capacity, and a negative capacity counts as
        // 0.
        EXPECT_LE(list.count(), std::max(capacity, 0));
        // One record at most per add, so the written list has one entry for each add made while
        // the window is open.
        if (BufferedFrame *frame = list.frameToRecord())
            written.push_back(frame->frameId);
    }
    return written;
}

std::vector<int64_t> range(int64_t first, int64_t last)
{
    std::vector<int64_t> ids;
    for (int64_t id = first; id <= last; ++id)
        ids.push_back(id);
    return ids;
}

} // namespace

TEST(PreMotionBuffer, WrittenFramesAroundMotion)
{
    struct Case {
        const char *name;
        int capacity, after;
        std::set<int64_t> motion;
        std::vector<int64_t> written;
    };
    // The window stays open while the last id is below the motion id plus A. Each add in it writes
    // the oldest record, id - N + 1. For example, with N = 5 and A = 10, reports at 20 and 25 move
    // the end to 35, so ids 20..34 write records 16..30. With N = 10, motion at 2 and A = 5, the
    // buffer still holds frame 0 as its oldest, so frame 0 is written five times.
    const Case cases[] = {
        // m - N + 1 .. m + A - N
        {"window longer than buffer", 5, 10, {20}, range(16, 25)},
        {"after smaller than before: all before the motion", 10, 3, {20}, range(11, 13)},
        {"after 0 writes nothing", 10, 0, {20}, {}},
        {"capacity 0 writes nothing", 0, 10, {20}, {}},
        {"second report extends to m2 + A", 5, 10, {20, 25}, range(16, 30)},
        {"buffer still filling repeats the oldest", 10, 5, {2}, {0, 0, 0, 0, 0}},
        {"no motion", 5, 10, {}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(recorded(c.capacity, c.after, c.motion, 60), c.written) << c.name;
}

TEST(PreMotionBuffer, CapacityZeroKeepsNothing)
{
    // Capacity 0 drops every frame, but the last id and the window end are still kept: 0, and 0 +
    // 5.
    PreMotionBuffer list(0, 5);
    list.markMotion(0);
    list.addFrame(numbered(0), 0);
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.lastFrameId(), 0);
    EXPECT_EQ(list.endFrameId(), 5);
    EXPECT_EQ(list.frameToRecord(), nullptr);
}

TEST(PreMotionBuffer, LoweringCapacityEmptiesRaisingKeeps)
{
    PreMotionBuffer list(4, 0);
    for (int64_t id = 0; id < 6; ++id)
        list.addFrame(numbered(id), id);
    ASSERT_EQ(list.count(), 4);
    EXPECT_EQ(list.frame(0).frameId, 2);

    list.setMaxFrames(6); // raising keeps the frames and lets the buffer grow
    EXPECT_EQ(list.count(), 4);
    // Ids 6..9 push the count to 8 against 6, so ids 2 and 3 go and 4 becomes the oldest record.
    for (int64_t id = 6; id < 10; ++id)
        list.addFrame(numbered(id), id);
    EXPECT_EQ(list.count(), 6);
    EXPECT_EQ(list.frame(0).frameId, 4);

    list.setMaxFrames(6); // equal keeps
    EXPECT_EQ(list.count(), 6);
    // Lowering the capacity to 5 drops all six records at once rather than only the oldest, while
    // maxFrames takes the new value.
    list.setMaxFrames(5); // lowering empties
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.maxFrames(), 5);
    list.addFrame(numbered(10), 10);
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(list.lastFrameId(), 10); // window state survives
}

TEST(PreMotionBuffer, AddFrameKeepsACopyWithItsAttributes)
{
    PreMotionBuffer list(3, 2);
    QImage frame(8, 8, QImage::Format_RGB888);
    frame.fill(qRgb(10, 20, 30));
    const int64_t id = int64_t(5) << 32; // beyond 32 bits
    const QDateTime before = QDateTime::currentDateTime();
    CameraFrame camera = withPicture(frame);
    camera.jpeg = QByteArray("\xFF\xD8 the camera's bytes");
    camera.time = before;
    camera.arrivalMs = 1234;
    camera.damaged = true;
    list.addFrame(camera, id);
    // frame now shares the picture handed to addFrame, so the drawing below shows whether the
    // buffer's picture can be changed through the caller's copy.
    frame = camera.picture;

    // Later drawing on the caller's frame, by painter and by pixel access.
    QPainter(&frame).fillRect(0, 0, 8, 8, Qt::white);
    frame.setPixel(1, 1, qRgb(1, 2, 3));
    frame.bits()[0] = 99;

    // Every field of the CameraFrame reaches the record unchanged, and frameId keeps the full
    // 64-bit value.
    const BufferedFrame &kept = list.frame(0);
    EXPECT_EQ(kept.picture.pixel(0, 0), qRgb(10, 20, 30));
    EXPECT_EQ(kept.picture.pixel(1, 1), qRgb(10, 20, 30));
    EXPECT_EQ(kept.jpeg.constData(), camera.jpeg.constData()) << "the JPEG was copied, not shared";
    EXPECT_EQ(kept.time, before);
    EXPECT_EQ(kept.arrivalMs, 1234);
    EXPECT_TRUE(kept.damaged);
    EXPECT_EQ(kept.frameId, id);
    EXPECT_FALSE(kept.recorded);
    EXPECT_EQ(list.lastFrameId(), id);

    // Days since 30 December 1899 in local time.
    const double expected =
        QDate(1899, 12, 30).daysTo(before.date()) + before.time().msecsSinceStartOfDay() / 86400000.0;
    // The allowed gap is one minute, written in days as 60 / 86400.
    EXPECT_NEAR(kept.timeCode, expected, 60.0 / 86400.0);

    list.markMotion(id);
    EXPECT_EQ(list.endFrameId(), id + 2);
    // frameToRecord hands back the record itself, not a copy, and the record remains in the buffer
    // afterwards.
    EXPECT_EQ(list.frameToRecord(), &list.frame(0));
    EXPECT_EQ(list.count(), 1); // stays in the buffer
}

// Dropping a frame while someone still holds its picture, and frames of
// another size or format, leave every kept picture as it was added.
TEST(PreMotionBuffer, FramesKeepTheirOwnPictures)
{
    PreMotionBuffer list(2, 0);
    for (int64_t id = 0; id < 2; ++id)
        list.addFrame(numbered(id), id);
    // These JPEG bytes are taken before frame 0 is dropped; they still read "0" after the third
    // add pushes it out.
    const QByteArray held = list.frame(0).jpeg; // e.g. a recorder still holding frame 0
    list.addFrame(numbered(2), 2);
    EXPECT_EQ(held, "0");
    EXPECT_EQ(list.frame(1).jpeg, "2");

    QImage larger(6, 5, QImage::Format_RGB32);
    larger.fill(qRgb(7, 8, 9));
    list.addFrame(withPicture(larger), 3);
    const BufferedFrame &last = list.frame(1);
    EXPECT_EQ(last.picture.size(), QSize(6, 5));
    EXPECT_EQ(last.picture.format(), QImage::Format_RGB32);
    EXPECT_EQ(last.picture.pixel(5, 4), qRgb(7, 8, 9));
    EXPECT_EQ(last.frameId, 3);
    EXPECT_FALSE(last.recorded);
    // Refilling the caller's image after the add leaves the record's picture at its old colour.
    larger.fill(Qt::white); // the caller draws on its picture again
    EXPECT_EQ(list.frame(1).picture.pixel(5, 4), qRgb(7, 8, 9));

    list.addFrame(numbered(4), 4);
    list.addFrame(numbered(5), 5);
    EXPECT_EQ(list.frame(0).jpeg, "4");
    EXPECT_EQ(list.frame(1).jpeg, "5");
    // arrivalMs of id 5 is 5 * 40 = 200, as set by numbered.
    EXPECT_EQ(list.frame(1).arrivalMs, 200);
}

TEST(PreMotionBuffer, WindowEndDoesNotWrapAtTheTopOfTheRange)
{
    PreMotionBuffer list(2, 10);
    const int64_t top = std::numeric_limits<int64_t>::max() - 3;
    // top + 10 is beyond the int64_t range; the frame at top is offered only if the window end
    // does not wrap below it.
    list.markMotion(top);
    list.addFrame(numbered(0), top);
    EXPECT_NE(list.frameToRecord(), nullptr);
}
