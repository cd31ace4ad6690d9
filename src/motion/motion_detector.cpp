#include "motion/motion_detector.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

// Nearest integer to num / den, ties to even; exact for every input, where
// a floating-point product would hide the ties (1.725 has no exact binary form).
uint64_t divRoundHalfEven(uint64_t num, uint64_t den)
{
    uint64_t q = num / den;
    const uint64_t twiceRest = 2 * (num % den);
    if (twiceRest > den || (twiceRest == den && (q & 1)))
        ++q;
    return q;
}

int luma(const CellColour &item) { return (77 * item.red + 150 * item.green + 29 * item.blue) >> 8; }

// Clears the busy flag on every way out of processFrame, exceptions included.
class BusyGuard {
public:
    explicit BusyGuard(bool &busy) : m_busy(busy) { m_busy = true; }
    ~BusyGuard() { m_busy = false; }
    BusyGuard(const BusyGuard &) = delete;
    BusyGuard &operator=(const BusyGuard &) = delete;

private:
    bool &m_busy;
};

} // namespace

MotionDetector::MotionDetector()
{
    reallocate(m_columns, m_rows);
    m_frame = QImage(m_width, m_height, QImage::Format_RGB888);
    m_frame.fill(Qt::black);
}

void MotionDetector::setColumns(int count) { reallocate(count, m_rows); }

void MotionDetector::setRows(int count) { reallocate(m_columns, count); }

void MotionDetector::reallocate(int columns, int rows)
{
    const int64_t cells = (columns > 0 && rows > 0) ? int64_t(columns) * rows : 0;
    // Beyond this the tables alone would take gigabytes; no real grid comes near.
    if (cells > (int64_t(1) << 24))
        throw std::length_error("motion grid too large");
    // Build first, swap after, so a failed allocation leaves the old grid whole.
    CellColours a(static_cast<size_t>(cells));
    CellColours b(static_cast<size_t>(cells));
    std::vector<int> tinted;
    tinted.reserve(static_cast<size_t>(cells));
    m_tableA.swap(a);
    m_tinted.swap(tinted);
    m_tableB.swap(b);
    m_columns = columns;
    m_rows = rows;
    m_sample.invalidate();
}

void MotionDetector::setHoldFrames(int count)
{
    if (count > 0)
        m_holdFrames = count;
}

double MotionDetector::threshold(int sensitivity)
{
    // log10 of 0 gives +infinity and of a negative number NaN: both mean
    // "never motion", which is the sound reading of a negative sensitivity.
    return 450.0 - 430.0 * std::log10(double(sensitivity) + 1.0);
}

int MotionDetector::difference(const CellColour &a, const CellColour &b)
{
    const int delta = std::abs(luma(a) - luma(b));
    return int(divRoundHalfEven(uint64_t(delta) * 69, 40)); // delta x 1.725
}

int MotionDetector::markedCells() const
{
    const CellColours &current = m_phase ? m_tableA : m_tableB; // reference of the next frame
    return int(std::count_if(current.begin(), current.end(), [](const CellColour &item) { return item.hold > 0; }));
}

QImage &MotionDetector::workingBuffer(int width, int height) const
{
    const auto fits = [width, height](const QImage &image) {
        return image.width() == width && image.height() == height && image.format() == QImage::Format_RGB888
            && image.isDetached();
    };
    m_image = QImage(); // our own share of the last result
    for (QImage &buffer : m_buffers)
        if (fits(buffer))
            return buffer;
    // The view keeps the picture it shows until the next one: the other
    // buffer is then free. Both held (or a new size): a new picture.
    QImage &slot = m_buffers[m_nextBuffer];
    m_nextBuffer = 1 - m_nextBuffer;
    slot = QImage(width, height, QImage::Format_RGB888);
    if (slot.isNull())
        throw std::bad_alloc();
    return slot;
}

const QImage &MotionDetector::image() const
{
    if (m_imageValid)
        return m_image;
    if (m_tint.empty() || m_frame.isNull()) {
        m_image = m_frame;
        m_imageValid = true;
        return m_image;
    }
    QImage &copy = workingBuffer(m_frame.width(), m_frame.height());
    const size_t rowBytes = size_t(m_frame.width()) * 3;
    for (int y = 0; y < m_frame.height(); ++y) {
        uchar *row = copy.scanLine(y);
        std::memcpy(row, m_frame.constScanLine(y), rowBytes);
        m_tint.tintRow(row, y, 0, m_frame.width());
    }
    m_image = copy;
    m_imageValid = true;
    return m_image;
}

void MotionDetector::dropImage()
{
    m_frame = QImage();
    m_image = QImage();
    m_imageValid = true;
}

void MotionDetector::processFrame(const QImage &frame, const CellSampler *sampled)
{
    if (m_busy)
        return;
    if (frame.isNull())
        return;
    QImage converted;
    const QImage *source = &frame;
    if (frame.format() != QImage::Format_RGB888) {
        converted = frame.convertToFormat(QImage::Format_RGB888);
        if (converted.isNull())
            throw std::bad_alloc();
        source = &converted;
    }
    m_width = frame.width();
    m_height = frame.height();
    m_frame = *source;
    m_tint.clear();
    m_imageValid = false;
    if (m_columns < 1 || m_rows < 1)
        return;

    m_motion = false;
    BusyGuard guard(m_busy);

    if (!sampled || !sampled->matches(*source, m_columns, m_rows)) {
        m_sample.sample(*source, m_columns, m_rows);
        sampled = &m_sample;
    }
    const CellSums &sums = sampled->sums();

    CellColours &reference = m_phase ? m_tableA : m_tableB;
    CellColours &current = m_phase ? m_tableB : m_tableA;
    const double limit = threshold(sensitivity);
    bool motion = false;
    m_tinted.clear();
    for (int cy = 0; cy < m_rows; ++cy) {
        for (int cx = 0; cx < m_columns; ++cx) {
            const size_t i = size_t(cy) * size_t(m_columns) + size_t(cx);
            const CellSum &scan = sums[i];
            CellColour &ref = reference[i];
            CellColour &cur = current[i];
            // A cell without samples keeps what the current table held two
            // analyses ago.
            if (scan.count > 0) {
                cur.red = uint8_t(divRoundHalfEven(scan.sumRed, scan.count));
                cur.green = uint8_t(divRoundHalfEven(scan.sumGreen, scan.count));
                cur.blue = uint8_t(divRoundHalfEven(scan.sumBlue, scan.count));
            }

            const int d = difference(ref, cur);
            --ref.hold;
            --cur.hold;
            if (double(d) >= limit) {
                motion = true;
                ref.hold = m_holdFrames;
                cur.hold = m_holdFrames;
            }
            if (ref.hold < 0) {
                ref.hold = 0;
                cur.hold = 0;
            }
            if (ref.hold > 0 && highlight)
                m_tinted.push_back(int(i));
        }
    }
    m_tint.assign(m_width, m_height, m_columns, m_rows, m_tinted);

    m_motion = motion;
    m_phase = !m_phase;
    if (motion) {
        if (onMotion)
            onMotion(this);
    } else if (onNoMotion) {
        onNoMotion(this);
    }
}
