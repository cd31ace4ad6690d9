/*
 * Paints a camera view's picture area from a frame that is either set plain or set tinted; for a
 * tinted frame the motion tint and the pixels saved from under the overlays are applied row by row
 * while painting, never into a full copy of the frame. keepUnderOverlay copies the area into a
 * pending buffer before the overlays are drawn, and setTintedPicture then swaps that buffer into
 * use, so each tinted frame is paired with the pixels kept just before it. shownRow builds one
 * displayed row, and picture(), the unscaled paint path and the SSSE3 backing-store writer all
 * read rows through it. Resizes and stretch changes are signalled so that frames can be decoded at
 * the size shown.
 */
#include "views/camera_picture.h"

#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

CameraPicture::CameraPicture(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void CameraPicture::setPicture(const QImage &picture)
{
    m_picture = picture;
    m_tinted = false;
    update();
}

void CameraPicture::keepUnderOverlay(const QImage &frame, const QRect &area)
{
    // Clipping to the frame keeps the row copies inside it: an area of (300,200) 50x50 on a
    // 320x240 frame becomes (300,200) 20x40.
    m_pendingUnderArea = area & frame.rect();
    if (m_pendingUnderArea.isEmpty() || frame.format() != QImage::Format_RGB888)
        return;
    // Our own buffer, shared with nobody: written in place while its size stays.
    if (m_pendingUnder.size() != m_pendingUnderArea.size())
        m_pendingUnder = QImage(m_pendingUnderArea.size(), QImage::Format_RGB888);
    // Three bytes per RGB888 pixel; rows are copied one by one because the frame's rows may be
    // padded beyond width*3.
    const size_t bytes = size_t(m_pendingUnderArea.width()) * 3;
    for (int y = 0; y < m_pendingUnderArea.height(); ++y)
        std::memcpy(m_pendingUnder.scanLine(y),
            frame.constScanLine(m_pendingUnderArea.top() + y) + 3 * m_pendingUnderArea.left(), bytes);
}

void CameraPicture::setTintedPicture(const QImage &frame, const MotionTint &tint)
{
    if (frame.format() != QImage::Format_RGB888) {
        // A frame in another format takes the plain path, so no tint is applied to it.
        setPicture(frame); // only camera frames come tinted
        return;
    }
    m_picture = frame;
    m_tint = tint; // keeps its capacity: no allocation per frame
    // Swapping rather than copying hands the old buffer back as the next pending one, so no
    // allocation follows while the size stays; clearing the pending area means a tinted frame
    // without a fresh keepUnderOverlay puts nothing back.
    std::swap(m_under, m_pendingUnder);
    m_underArea = m_pendingUnderArea;
    m_pendingUnderArea = QRect();
    m_tinted = true;
    update();
}

void CameraPicture::clear()
{
    m_picture = QImage();
    m_tinted = false;
    update();
}

const uchar *CameraPicture::shownRow(int y, int x, int count) const
{
    const uchar *frameRow = m_picture.constScanLine(y) + 3 * x;
    // Untinted rows are the frame's own bytes, with no copy.
    if (!m_tinted)
        return frameRow;
    // from..to is the overlap of the requested columns with the kept area: x 0, count 320 and an
    // area spanning columns 300..319 give 300..320, so 20 pixels are put back.
    const int from = std::max(x, m_underArea.left()), to = std::min(x + count, m_underArea.right() + 1);
    const bool under = y >= m_underArea.top() && y <= m_underArea.bottom() && from < to;
    if (!under && !m_tint.touchesRow(y))
        return frameRow;
    // Returned rows live in one scratch buffer, so a pointer is only good until the next shownRow
    // call; each caller copies the row before asking for another.
    m_row.resize(size_t(count) * 3);
    std::memcpy(m_row.data(), frameRow, m_row.size());
    if (under)
        std::memcpy(m_row.data() + 3 * (from - x),
            m_under.constScanLine(y - m_underArea.top()) + 3 * (from - m_underArea.left()), size_t(to - from) * 3);
    m_tint.tintRow(m_row.data(), y, x, count);
    return m_row.data();
}

QImage CameraPicture::picture() const
{
    // Only a tinted picture needs a new image; otherwise the frame itself is returned.
    if (!m_tinted || m_picture.isNull())
        return m_picture;
    QImage shown(m_picture.size(), QImage::Format_RGB888);
    for (int y = 0; y < shown.height(); ++y)
        std::memcpy(shown.scanLine(y), shownRow(y, 0, shown.width()), size_t(shown.width()) * 3);
    return shown;
}

void CameraPicture::setStretch(bool stretch)
{
    // The signal goes out only when the setting changes, while a repaint is always requested.
    if (stretch != m_stretch)
        emit shownAreaChanged(size(), stretch);
    m_stretch = stretch;
    update();
}

void CameraPicture::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    emit shownAreaChanged(size(), m_stretch);
}

void CameraPicture::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    QRect target;
    if (!m_picture.isNull()) {
        QSize size = m_picture.size();
        if (m_stretch) {
            // The smaller ratio fits both sides and keeps the aspect: a 640x480 picture in a
            // 400x400 widget scales by 0.625 to 400x300.
            const double scale = std::min(double(width()) / m_picture.width(), double(height()) / m_picture.height());
            size = QSize(qRound(m_picture.width() * scale), qRound(m_picture.height() * scale));
        }
        target = QRect(QPoint(0, 0), size);
        if (m_stretch) {
            // The stretched path builds the whole shown picture and lets the painter scale it.
            p.drawImage(target, picture());
        } else if (m_picture.format() != QImage::Format_RGB888) {
            p.drawImage(QPoint(0, 0), m_picture);
        } else if (const QRect shown = target & event->rect() & rect();
                   !shown.isEmpty() && !paintIntoBackingStore(p, shown)) {
            // Painting the RGB888 frame itself has Qt convert it on its thread
            // pool, though a view mostly shows a corner of it: convert just the
            // part on screen here, and the painter only copies rows.
            QImage part;
            if (m_tinted) {
                part = QImage(shown.size(), QImage::Format_RGB888);
                for (int y = 0; y < shown.height(); ++y)
                    std::memcpy(
                        part.scanLine(y), shownRow(shown.y() + y, shown.x(), shown.width()), size_t(shown.width()) * 3);
            } else {
                // This image borrows the frame's bytes with the frame's stride, starting at the
                // shown corner, so only the part on screen is converted.
                part = QImage(m_picture.constBits() + shown.y() * m_picture.bytesPerLine() + shown.x() * 3,
                    shown.width(), shown.height(), m_picture.bytesPerLine(), QImage::Format_RGB888);
            }
            p.drawImage(shown.topLeft(), part.convertToFormat(QImage::Format_RGB32));
        }
    }
    // White only where the picture leaves room: filling under it would
    // cost as much as the picture itself.
    const QRegion rest = QRegion(rect()).subtracted(QRegion(target));
    for (const QRect &r : rest)
        p.fillRect(r, Qt::white);
}

namespace {

#if defined(__GNUC__) && defined(__x86_64__)
#define UOC_VIEW_SSSE3 1
// RGB888 to 0xffRRGGBB, four pixels a step.
__attribute__((target("ssse3"))) void toRgb32Ssse3(QRgb *dst, const uchar *src, int n)
{
    // Each four-byte group takes a pixel's three bytes in reverse order and a zero for the fourth
    // (index -1), so the little-endian word reads 0x00RRGGBB before the alpha is ORed in.
    const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m128i alpha = _mm_set1_epi32(int(0xff000000));
    int x = 0;
    // A 16-byte load at pixel x covers just over five pixels, so a step needs pixels up to x+5:
    // with n 10 the steps run at 0 and 4, and pixels 8 and 9 go through the scalar loop.
    for (; x + 6 <= n; x += 4) // a 16-byte load reads 4 bytes beyond the 4 pixels
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x),
            _mm_or_si128(
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 3 * x)), order), alpha));
    for (; x < n; ++x)
        dst[x] = qRgb(src[3 * x], src[3 * x + 1], src[3 * x + 2]);
}
#endif

} // namespace

// Converts the part on screen straight into the window's raster backing
// store: no picture in between and no second copy of every pixel. Anything
// unusual (another engine, scaling, a shared or differently laid out store)
// takes the painter's way.
bool CameraPicture::paintIntoBackingStore(QPainter &painter, const QRect &shown) const
{
#ifndef UOC_VIEW_SSSE3
    return false;
#else
    // The CPU is asked once per process.
    static const bool kSsse3 = __builtin_cpu_supports("ssse3");
    QPaintEngine *engine = painter.paintEngine();
    // Only the raster engine painting into an image gives direct access to the pixels.
    if (!kSsse3 || !engine || engine->type() != QPaintEngine::Raster
        || engine->paintDevice()->devType() != QInternal::Image)
        return false;
    auto *store = static_cast<QImage *>(engine->paintDevice());
    const QImage::Format format = store->format();
    // These 32-bit formats take 0xffRRGGBB words as written; a ratio of 1 keeps logical and device
    // pixels equal, and a shared store would be detached by bits().
    if ((format != QImage::Format_RGB32 && format != QImage::Format_ARGB32
            && format != QImage::Format_ARGB32_Premultiplied)
        || store->devicePixelRatio() != 1.0 || !store->isDetached())
        return false;
    const QTransform transform = painter.deviceTransform();
    if (transform.type() != QTransform::TxNone && transform.type() != QTransform::TxTranslate)
        return false;
    // Only whole-pixel translations map widget rows straight onto store rows.
    const QPoint offset(qRound(transform.dx()), qRound(transform.dy()));
    if (QPointF(offset) != QPointF(transform.dx(), transform.dy()))
        return false;
    // Rows are written in device coordinates, limited to the store and to the area the window is
    // repainting.
    QRegion region = QRegion(shown.translated(offset)) & store->rect();
    if (const QRegion clip = engine->systemClip(); !clip.isEmpty())
        region &= clip;
    uchar *bits = store->bits();
    // shownRow is asked in widget coordinates, so the offset is taken off again for each row.
    for (const QRect &r : region)
        for (int y = r.top(); y <= r.bottom(); ++y)
            toRgb32Ssse3(reinterpret_cast<QRgb *>(bits + qsizetype(y) * store->bytesPerLine()) + r.left(),
                shownRow(y - offset.y(), r.left() - offset.x(), r.width()), r.width());
    return true;
#endif
}
