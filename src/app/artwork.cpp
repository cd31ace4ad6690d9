/*
 * Loads SVG pictures from the compiled-in resources and renders them into pixmaps and icons. For
 * button icons, the currentColor ink is first replaced by the colour for the requested look. A
 * missing resource or an invalid SVG still yields a pixmap of the requested size, filled
 * transparent.
 */
#include "app/artwork.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initArtworkResources() { Q_INIT_RESOURCE(artwork); }

namespace artwork {

namespace {

QByteArray source(const QString &name)
{
    QFile file(QStringLiteral(":/artwork/") + name + QStringLiteral(".svg"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QPixmap render(const QByteArray &svg, QSize size, qreal ratio)
{
    // The pixmap holds size times ratio pixels but reports size in logical pixels: a size of 28 at
    // ratio 2 gives 56 by 56 pixels.
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(svg);
    if (renderer.isValid()) {
        QPainter painter(&pixmap);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    return pixmap;
}

const char *ink(ButtonLook look)
{
    switch (look) {
    case ButtonLook::Active: return "#ffd24a";
    case ButtonLook::Disabled: return "#4e6478";
    // Inactive, and any value not listed, falls through to the default ink.
    case ButtonLook::Inactive: break;
    }
    return "#b7c8d9";
}

} // namespace

void initialize() { initArtworkResources(); }

QIcon buttonIcon(const QString &name, ButtonLook look, int size)
{
    QByteArray svg = source(name);
    svg.replace("currentColor", ink(look));
    QIcon icon;
    // Pixmaps at ratios 1 and 2 let the icon choose the sharp one on a high-density screen.
    for (qreal ratio : {1.0, 2.0}) {
        const QPixmap pixmap = render(svg, QSize(size, size), ratio);
        icon.addPixmap(pixmap);
        // A disabled title bar button keeps its inactive look, not a greyed copy.
        if (look == ButtonLook::Inactive)
            icon.addPixmap(pixmap, QIcon::Disabled);
    }
    return icon;
}

QPixmap picture(const QString &name, QSize size, qreal devicePixelRatio)
{
    return render(source(name), size, devicePixelRatio);
}

QIcon applicationIcon()
{
    const QByteArray svg = source(QStringLiteral("appicon"));
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addPixmap(render(svg, QSize(size, size), 1.0));
    return icon;
}

} // namespace artwork
