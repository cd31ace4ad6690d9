/*
 * Tests the extractor that cuts JPEG frames out of a camera byte stream, along with the write hook
 * of ChunkedBuffer and the capacity rule of ReplayStore. The Extractor fixture switches a
 * FrameExtractor on with a five-byte signature, records the bytes and picture size of each frame
 * handed to onFrame, and feeds a stream through processData in blocks of a chosen size. Streams
 * are assembled from the helpers responseHead, part, jpegFrame and jpegOfSize. Each test checks
 * which frames come out, on which call, and how the counters and buffered size move. Each test
 * builds its own fixture, so no state carries over.
 */
#include "camera/frame_extractor.h"
#include "camera/replay_store.h"
#include "jpeg_fixtures.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace fixtures;

namespace {

// An active extractor with the default signature that records every frame.
struct Extractor {
    FrameExtractor proc;
    // With the default callback each onFrame call adds one entry to both vectors, so index i of
    // frames and sizes is the same frame.
    std::vector<QByteArray> frames;
    std::vector<QSize> sizes;

    Extractor()
    {
        proc.setActive(true);
        proc.setSignature(QStringLiteral("FFD8FFE200"));
        // The checks run inside the callback, so any emitted frame whose buffer is not at position
        // 0 or whose picture is not RGB888 fails the test.
        proc.onFrame = [this](FrameExtractor &, const QImage &bmp, ByteBuffer &jpeg) {
            EXPECT_EQ(jpeg.position(), 0);
            EXPECT_EQ(bmp.format(), QImage::Format_RGB888);
            frames.push_back(jpeg.toByteArray());
            sizes.push_back(bmp.size());
        };
    }
    // Cuts bytes into consecutive blocks for processData, the last block taking the remainder: 10
    // bytes in blocks of 4 go in as 4, 4 and 2.
    void feed(const QByteArray &bytes, int blockSize)
    {
        for (qsizetype i = 0; i < bytes.size(); i += blockSize) {
            const auto n = std::min<qsizetype>(blockSize, bytes.size() - i);
            proc.processData(nullptr, reinterpret_cast<const std::uint8_t *>(bytes.constData() + i), n);
        }
    }
    void feed(const QByteArray &bytes) { feed(bytes, static_cast<int>(std::max<qsizetype>(bytes.size(), 1))); }
    // Further calls without new bytes cut what large blocks left behind.
    void drain()
    {
        for (int i = 0; i < 4; ++i)
            proc.processData(nullptr, nullptr, 0);
    }
};

} // namespace

TEST(FrameExtractor, FramesComeOutByteExactInAnyBlockSizeAndTheLastStaysBehind)
{
    std::vector<QByteArray> sent;
    QByteArray stream = responseHead();
    for (int i = 0; i < 5; ++i) {
        sent.push_back(jpegFrame(96, 64, QColor(40 * i, 80, 120), i));
        stream += part(sent.back());
    }
    // Block sizes that split signatures and end markers at every offset.
    for (int blockSize : {1, 2, 3, 5, 7, 13, 100, 4096, static_cast<int>(stream.size())}) {
        Extractor x;
        x.feed(stream, blockSize);
        x.drain();
        // Five frames go in and four come out: the fifth has no signature after it, so it stays
        // buffered even after drain.
        ASSERT_EQ(x.frames.size(), 4u) << "block size " << blockSize;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(x.frames[i], sent[i]) << "frame " << i << " block size " << blockSize;
        EXPECT_EQ(x.sizes[0], QSize(96, 64));
        // framesFound counts every signature seen, including the fifth, which is never emitted.
        EXPECT_EQ(x.proc.framesFound(), 5);
    }
}

TEST(FrameExtractor, FirstFrameNeedsTheNextSignatureAndOneMoreByte)
{
    const QByteArray a = jpegFrame(64, 48, Qt::red, 1);
    const QByteArray b = jpegFrame(64, 48, Qt::blue, 2);
    const QByteArray stream = responseHead() + part(a) + part(b);
    // The search starts after a because a opens with the same five signature bytes; adding 5 gives
    // the offset just past b's signature.
    const qsizetype secondSignatureEnd = stream.indexOf(b.left(5), stream.indexOf(a) + a.size()) + 5;

    Extractor x;
    x.feed(stream.left(secondSignatureEnd));
    EXPECT_TRUE(x.frames.empty()) << "a signature on the buffer's last byte is not matched yet";
    x.feed(stream.mid(secondSignatureEnd, 1));
    ASSERT_EQ(x.frames.size(), 1u);
    EXPECT_EQ(x.frames[0], a);
}

TEST(FrameExtractor, EndMarkerMustLieAboveIndex500)
{
    // 502 and 503 bytes lie on either side of the limit in the test name, so one extra byte
    // decides whether the frame comes out.
    const struct {
        int jpegSize;
        bool emitted;
    } cases[] = {{502, false}, {503, true}, {2000, true}};
    for (const auto &c : cases) {
        const QByteArray jpeg = jpegOfSize(c.jpegSize);
        ASSERT_EQ(jpeg.size(), c.jpegSize);
        Extractor x;
        // Signature first so the trimmed buffer starts at the frame's second byte.
        x.feed(jpeg + jpegFrame() + "x");
        EXPECT_EQ(x.frames.size(), c.emitted ? 1u : 0u) << c.jpegSize;
        if (c.emitted && !x.frames.empty()) {
            EXPECT_EQ(x.frames[0], jpeg);
        }
    }
}

TEST(FrameExtractor, SignatureTextParsing)
{
    using Bytes = std::vector<std::uint8_t>;
    // Beyond the commented cases, surrounding blanks are dropped, lower-case digits are accepted,
    // and an empty or one-digit text gives no bytes.
    const struct {
        const char *text;
        Bytes bytes;
    } cases[] = {
        {"FFD8FFE200", {0xFF, 0xD8, 0xFF, 0xE2, 0x00}},
        {"  ffd8ffe0 ", {0xFF, 0xD8, 0xFF, 0xE0}},
        {"FFD8FFE", {0xFF, 0xD8, 0xFF}}, // seventh digit ignored
        {"FFZZD8", {0xFF, 0x00, 0xD8}}, // invalid pair gives 0
        {"", {}},
        {"F", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FrameExtractor::parseSignature(QString::fromLatin1(c.text)), c.bytes) << c.text;
}

TEST(FrameExtractor, EmptySignatureNeverMatches)
{
    Extractor x;
    x.proc.setSignature(QString());
    x.feed(responseHead() + part(jpegFrame()) + part(jpegFrame()) + part(jpegFrame()));
    EXPECT_TRUE(x.frames.empty());
    EXPECT_EQ(x.proc.framesFound(), 0);
}

TEST(FrameExtractor, AtMostTwoFramesPerCallAndTheSecondOnlyWithEnoughBacklog)
{
    // The buffer already begins at a signature; then one call brings three
    // complete frames and a fourth signature.
    const QByteArray small = jpegOfSize(1000);
    const QByteArray big = jpegOfSize(4000);
    {
        Extractor x;
        // The trailing "x" is the byte the fourth signature needs before it is matched and the
        // third frame can be cut.
        const QByteArray stream = small + big + big + jpegOfSize(1000) + "x";
        x.feed(stream.left(10));
        x.feed(stream.mid(10));
        // After the first cut 4000+4000+... bytes remain, more than 1.5 x 1000.
        EXPECT_EQ(x.frames.size(), 2u);
        x.feed("y");
        EXPECT_EQ(x.frames.size(), 3u) << "the backlog is cut by the next call";
        EXPECT_EQ(x.frames[2], big);
    }
    {
        Extractor x;
        // First frame big, the rest small: the backlog after the first cut
        // (about 2000 bytes) is below 1.5 x 4000, so only one frame this call.
        const QByteArray stream = big + small + jpegOfSize(600) + "x";
        x.feed(stream.left(10));
        x.feed(stream.mid(10));
        EXPECT_EQ(x.frames.size(), 1u);
    }
}

TEST(FrameExtractor, SwitchedOffCameraAccumulatesButEmitsNothingAndStaysBounded)
{
    Extractor x;
    x.proc.setActive(false);
    const QByteArray frames = part(jpegFrame()) + part(jpegFrame());
    x.feed(frames + frames);
    EXPECT_TRUE(x.frames.empty());
    EXPECT_EQ(x.proc.framesFound(), 0);
    EXPECT_EQ(x.proc.bufferedBytes(), 2 * frames.size());

    const QByteArray junk(64 * 1024, 'j');
    // 40 blocks of 65536 bytes put 2,621,440 bytes through; the check lets the buffer exceed the
    // limit by at most one block.
    for (int i = 0; i < 40; ++i)
        x.feed(junk);
    EXPECT_LE(x.proc.bufferedBytes(), FrameExtractor::kBufferLimit + junk.size());
}

TEST(FrameExtractor, GarbageAndOversizedFramesAreDroppedAndFramesResume)
{
    Extractor x;
    QByteArray garbage(300000, '\0');
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<char>((i * 7919) ^ (i >> 5)); // full of FF bytes, no signature
    // Removing each accidental signature leaves the garbage unable to start a frame, whatever the
    // formula produces.
    garbage.replace(QByteArray("\xFF\xD8\xFF\xE2\x00", 5), "xxxxx");
    const QByteArray a = jpegFrame(64, 48, Qt::red, 1), b = jpegFrame(64, 48, Qt::green, 2),
                     c = jpegFrame(64, 48, Qt::blue, 3);
    // A "frame" longer than the buffer limit between real frames.
    const QByteArray oversized = QByteArray("\xFF\xD8\xFF\xE2\x00", 5) + QByteArray(1200000, 'o');

    x.feed(garbage + garbage + garbage + garbage + part(a) + part(b), 4096);
    ASSERT_EQ(x.frames.size(), 1u);
    EXPECT_EQ(x.frames[0], a);
    x.feed(oversized, 4096);
    EXPECT_LE(x.proc.bufferedBytes(), FrameExtractor::kBufferLimit + 4096);
    x.feed(part(a) + part(b) + part(c) + part(a), 4096);
    // The count is bounded only from below, so whether the a just after the oversized run is
    // emitted is left open; c, the last frame followed by a signature, must come out last.
    ASSERT_GE(x.frames.size(), 3u);
    EXPECT_EQ(x.frames.back(), c);
}

TEST(FrameExtractor, UndecodableFramesAndFailingConsumersAreSkipped)
{
    Extractor x;
    // Signature and end marker but no JPEG in between.
    const QByteArray broken = QByteArray("\xFF\xD8\xFF\xE2\x00\x04zz", 8) + QByteArray(900, '\x01') + "\xFF\xD9";
    int calls = 0;
    // Replaces the default callback: the first decodable frame, a, makes it throw, and processing
    // must carry on so that b still reaches it.
    x.proc.onFrame = [&](FrameExtractor &, const QImage &, ByteBuffer &jpeg) {
        if (++calls == 1)
            throw std::runtime_error("consumer failed");
        x.frames.push_back(jpeg.toByteArray());
    };
    const QByteArray a = jpegFrame(64, 48, Qt::red, 1), b = jpegFrame(64, 48, Qt::green, 2);
    x.feed(part(broken) + part(a) + part(b) + part(a), 64);
    EXPECT_EQ(x.proc.framesUndecodable(), 1);
    ASSERT_EQ(x.frames.size(), 1u) << "the throwing call loses a, b still comes";
    EXPECT_EQ(x.frames[0], b);
}

TEST(FrameExtractor, MainThreadRequestsApplyAtTheNextCall)
{
    Extractor x;
    const QByteArray a = jpegFrame(64, 48, Qt::red, 1), b = jpegFrame(64, 48, Qt::green, 2);
    x.feed(part(a) + part(b).left(200)); // b's signature is in, b is not complete
    ASSERT_EQ(x.frames.size(), 1u);
    // The reset is only requested here; the next processData call carries it out, as the check
    // below and the lost rest of b show.
    x.proc.resetBuffers();
    EXPECT_GT(x.proc.bufferedBytes(), 0) << "nothing changes until the stream thread's next call";
    x.feed(part(b).mid(200) + part(a) + part(b) + part(a), 64);
    // The reset threw away b's start: its rest is never a frame, a comes next.
    ASSERT_EQ(x.frames.size(), 3u);
    EXPECT_EQ(x.frames[1], a);
    EXPECT_EQ(x.frames[2], b);

    // A plain JFIF signature on a camera that sends APP0 frames.
    Extractor jfif;
    jfif.proc.setSignature(QStringLiteral("FFD8FFE0"));
    QImage black(64, 64, QImage::Format_RGB888);
    black.fill(Qt::black);
    const QByteArray p = jpegEncode(black, 80), q = jpegEncode(black.scaled(80, 80), 80);
    jfif.feed(part(p) + part(q) + part(p), 64);
    ASSERT_EQ(jfif.frames.size(), 2u);
    EXPECT_EQ(jfif.frames[1], q);
    EXPECT_EQ(jfif.proc.signatureText(), QStringLiteral("FFD8FFE0"));
}

TEST(ChunkedBuffer, HookSeesThePreviousWriteBeforeTheNewBytes)
{
    ChunkedBuffer stream;
    std::vector<QByteArray> seen;
    stream.onChunk = [&](ChunkedBuffer &s) {
        seen.push_back(s.toByteArray());
        s.clear();
    };
    stream.write("abc", 3);
    stream.write("de", 2);
    stream.write("f", 1);
    ASSERT_EQ(seen.size(), 3u);
    // The first hook call sees an empty buffer, before "abc" is stored; after the third write "f"
    // remains because no fourth write calls the hook.
    EXPECT_EQ(seen[0], QByteArray());
    EXPECT_EQ(seen[1], "abc");
    EXPECT_EQ(seen[2], "de");
    EXPECT_EQ(stream.toByteArray(), "f");
}

TEST(ReplayStore, FullListDropsTheOldestAndOutOfRangeGivesNone)
{
    // add returns the new frame's index: 0 to 99 while filling, then 99 once the oldest is
    // dropped, so after 101 adds "1" is at index 0.
    ReplayStore list(100);
    for (int i = 0; i < 101; ++i)
        EXPECT_EQ(list.add(QByteArray::number(i)), std::min(i, 99));
    EXPECT_EQ(list.count(), 100);
    EXPECT_EQ(list.frame(0), "1");
    EXPECT_EQ(list.frame(99), "100");
    EXPECT_TRUE(list.frame(100).isEmpty());
    EXPECT_TRUE(list.frame(-1).isEmpty());
}
