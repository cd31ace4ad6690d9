/*
 * Loads SVG pictures from the compiled-in resources and renders them into pixmaps and icons.
 * Button icons take their drawing colour from the look, and every icon holds pixmaps at several
 * pixel ratios or sizes.
 */
#include "app/vs_uArtwork.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

// Q_INIT_RESOURCE must be used outside any namespace.
static void InitArtworkResources() { Q_INIT_RESOURCE(artwork); }

namespace vs::artwork {

namespace {

QByteArray Source(const QString &name)
{
    QFile file(QStringLiteral(":/artwork/") + name + QStringLiteral(".svg"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QPixmap Render(const QByteArray &svg, QSize size, qreal ratio)
{
    // The backing store is in device pixels: size 28 at ratio 2 gives a 56x56 pixmap that still
    // lays out as 28x28.
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(svg);
    // A missing or unreadable file gives an empty source, so the result stays a transparent
    // pixmap.
    if (renderer.isValid()) {
        QPainter painter(&pixmap);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    return pixmap;
}

const char *Ink(TLook look)
{
    switch (look) {
    case TLook::Active:
        return "#ffd24a";
    case TLook::Disabled:
        return "#4e6478";
    case TLook::Inactive:
        break;
    }
    return "#b7c8d9";
}

} // namespace

void Initialize() { InitArtworkResources(); }

QIcon ButtonIcon(const QString &name, TLook look, int size)
{
    QByteArray svg = Source(name);
    // Replaces each currentColor with the look's colour, so one source serves all three looks.
    svg.replace("currentColor", Ink(look));
    QIcon icon;
    for (qreal ratio : {1.0, 2.0})
        icon.addPixmap(Render(svg, QSize(size, size), ratio));
    return icon;
}

QPixmap Picture(const QString &name, QSize size, qreal devicePixelRatio)
{
    return Render(Source(name), size, devicePixelRatio);
}

QIcon ApplicationIcon()
{
    const QByteArray svg = Source(QStringLiteral("appicon"));
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addPixmap(Render(svg, QSize(size, size), 1.0));
    return icon;
}

} // namespace vs::artwork
