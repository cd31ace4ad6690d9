#include "motion/vs_uMotionDetection.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// Nearest integer to num / den, ties to even; exact for every input, where
// a floating-point product would hide the ties (1.725 has no exact binary form).
uint64_t DivRoundHalfEven(uint64_t num, uint64_t den)
{
    uint64_t q = num / den;
    const uint64_t twiceRest = 2 * (num % den);
    if (twiceRest > den || (twiceRest == den && (q & 1)))
        ++q;
    return q;
}

int Luma(const TMotionItem &item)
{
    return (77 * item.Red + 150 * item.Green + 29 * item.Blue) >> 8;
}

// 1.5 x value, ties to even, capped at 255.
constexpr std::array<uint8_t, 256> MakeTintTable()
{
    std::array<uint8_t, 256> table{};
    for (int v = 0; v < 256; ++v) {
        int q = (3 * v) / 2;
        if ((3 * v) % 2 == 1 && (q & 1))
            ++q;
        table[v] = static_cast<uint8_t>(std::min(q, 255));
    }
    return table;
}
constexpr std::array<uint8_t, 256> kTint = MakeTintTable();

// Clears Busy on every way out of ProcessFrame, exceptions included.
class TBusyGuard {
public:
    explicit TBusyGuard(bool &busy) : m_busy(busy) { m_busy = true; }
    ~TBusyGuard() { m_busy = false; }
    TBusyGuard(const TBusyGuard &) = delete;
    TBusyGuard &operator=(const TBusyGuard &) = delete;

private:
    bool &m_busy;
};

} // namespace

TMED::TMED()
{
    Reallocate();
    m_image = QImage(m_width, m_height, QImage::Format_RGB888);
    m_image.fill(Qt::black);
}

void TMED::SetColumns(int count)
{
    m_columns = count;
    Reallocate();
}

void TMED::SetRows(int count)
{
    m_rows = count;
    Reallocate();
}

void TMED::Reallocate()
{
    const int64_t cells = (m_columns > 0 && m_rows > 0) ? int64_t(m_columns) * m_rows : 0;
    // Build first, swap after, so a failed allocation leaves the old grid whole.
    TMotionItems a(static_cast<size_t>(cells));
    TMotionItems b(static_cast<size_t>(cells));
    TScanMatrix scan(static_cast<size_t>(cells));
    m_tableA.swap(a);
    m_tableB.swap(b);
    m_scan.swap(scan);
    m_spansColumns = -1;
}

void TMED::SetHoldFrames(int count)
{
    if (count > 0)
        m_holdFrames = count;
}

double TMED::Threshold(int sensitivity)
{
    // log10 of 0 gives +infinity and of a negative number NaN: both mean
    // "never motion", which is the sound reading of a negative sensitivity.
    return 450.0 - 430.0 * std::log10(double(sensitivity) + 1.0);
}

int TMED::Difference(const TMotionItem &a, const TMotionItem &b)
{
    const int delta = std::abs(Luma(a) - Luma(b));
    return int(DivRoundHalfEven(uint64_t(delta) * 69, 40)); // delta x 1.725
}

int TMED::MarkedCells() const
{
    const TMotionItems &current = m_phase ? m_tableA : m_tableB; // reference of the next frame
    return int(std::count_if(current.begin(), current.end(),
                             [](const TMotionItem &item) { return item.Hold > 0; }));
}

void TMED::PrepareImage(int width, int height)
{
    if (m_image.width() == width && m_image.height() == height
        && m_image.format() == QImage::Format_RGB888 && m_image.isDetached())
        return;
    // A caller still holding the old picture keeps it; we start a fresh one
    // rather than detaching (which would copy pixels about to be overwritten).
    m_image = QImage(width, height, QImage::Format_RGB888);
    if (m_image.isNull())
        throw std::bad_alloc();
}

void TMED::RebuildColumnSpans()
{
    if (m_spansWidth == m_width && m_spansColumns == m_columns)
        return;
    const int samples = m_width / 2; // odd columns 1, 3, ... below Width
    m_columnSpans.assign(size_t(m_columns) + 1, samples);
    const double scale = double(m_columns) / double(m_width);
    int next = 0;
    for (int k = 0; k < samples; ++k) {
        const int cx = std::min(int(scale * double(2 * k + 1)), m_columns - 1);
        while (next <= cx)
            m_columnSpans[size_t(next++)] = k;
    }
    m_spansWidth = m_width;
    m_spansColumns = m_columns;
}

void TMED::CopyAndSample(const QImage &frame)
{
    QImage converted;
    const QImage *source = &frame;
    if (frame.format() != QImage::Format_RGB888) {
        converted = frame.convertToFormat(QImage::Format_RGB888);
        if (converted.isNull())
            throw std::bad_alloc();
        source = &converted;
    }

    RebuildColumnSpans();
    std::fill(m_scan.begin(), m_scan.end(), TScanItem{});

    const size_t rowBytes = size_t(m_width) * 3;
    const double rowScale = double(m_rows) / double(m_height);
    const int *spans = m_columnSpans.data();
    for (int y = 0; y < m_height; ++y) {
        uchar *row = m_image.scanLine(y);
        std::memcpy(row, source->constScanLine(y), rowBytes);
        if ((y & 1) == 0)
            continue;
        const int cy = std::min(int(rowScale * double(y)), m_rows - 1);
        TScanItem *cells = m_scan.data() + size_t(cy) * size_t(m_columns);
        for (int cx = 0; cx < m_columns; ++cx) {
            const int k0 = spans[cx];
            const int k1 = spans[cx + 1];
            if (k0 == k1)
                continue;
            // Per-row sums stay far inside 32 bits (width / 2 x 255).
            uint32_t r = 0, g = 0, b = 0;
            const uchar *p = row + 3 * (2 * size_t(k0) + 1);
            for (int k = k0; k < k1; ++k, p += 6) {
                r += p[0];
                g += p[1];
                b += p[2];
            }
            TScanItem &cell = cells[cx];
            cell.SumRed += r;
            cell.SumGreen += g;
            cell.SumBlue += b;
            cell.Count += uint64_t(k1 - k0);
        }
    }
}

void TMED::TintCell(int cx, int cy)
{
    const int cellWidth = m_width / m_columns;
    const int cellHeight = m_height / m_rows;
    const int x0 = int(double(m_width) / double(m_columns) * double(cx));
    const int y0 = int(double(m_height) / double(m_rows) * double(cy));
    // One pixel of overhang on the right and below; beyond the edge the
    // last column or row is brightened again.
    for (int y = y0; y <= y0 + cellHeight; ++y) {
        uchar *row = m_image.scanLine(std::min(y, m_height - 1));
        for (int x = x0; x <= x0 + cellWidth; ++x) {
            uchar *p = row + 3 * std::min(x, m_width - 1);
            const uint8_t v = std::max(kTint[p[0]], kTint[p[1]]);
            p[0] = v;
            p[1] = v;
        }
    }
}

void TMED::ProcessFrame(const QImage &frame)
{
    if (m_busy)
        return;
    if (frame.isNull())
        return;
    m_width = frame.width();
    m_height = frame.height();
    PrepareImage(m_width, m_height);
    if (m_columns < 1 || m_rows < 1)
        return;

    m_motion = false;
    TBusyGuard guard(m_busy);

    CopyAndSample(frame);

    TMotionItems &reference = m_phase ? m_tableA : m_tableB;
    TMotionItems &current = m_phase ? m_tableB : m_tableA;
    const double threshold = Threshold(Sensitivity);
    bool motion = false;
    for (int cy = 0; cy < m_rows; ++cy) {
        for (int cx = 0; cx < m_columns; ++cx) {
            const size_t i = size_t(cy) * size_t(m_columns) + size_t(cx);
            TScanItem &scan = m_scan[i];
            TMotionItem &ref = reference[i];
            TMotionItem &cur = current[i];
            // A cell without samples keeps what the current table held two
            // analyses ago.
            if (scan.Count > 0) {
                cur.Red = uint8_t(DivRoundHalfEven(scan.SumRed, scan.Count));
                cur.Green = uint8_t(DivRoundHalfEven(scan.SumGreen, scan.Count));
                cur.Blue = uint8_t(DivRoundHalfEven(scan.SumBlue, scan.Count));
            }
            scan = TScanItem{};

            const int d = Difference(ref, cur);
            --ref.Hold;
            --cur.Hold;
            if (double(d) >= threshold) {
                motion = true;
                ref.Hold = m_holdFrames;
                cur.Hold = m_holdFrames;
            }
            if (ref.Hold < 0) {
                ref.Hold = 0;
                cur.Hold = 0;
            }
            if (ref.Hold > 0 && Highlight)
                TintCell(cx, cy);
        }
    }

    m_motion = motion;
    m_phase = !m_phase;
    if (motion) {
        if (OnMotion)
            OnMotion(this);
    } else if (OnNoMotion) {
        OnNoMotion(this);
    }
}
