/*
 * Lays the dialog's title in white bold type at the left of a 44-pixel-high title bar, with a
 * stretch keeping it left-aligned.
 */
#include "dialogs/dialog_header.h"

#include <QHBoxLayout>
#include <QLabel>

DialogHeader::DialogHeader(const QString &title, QWidget *parent)
    : TitleBar(QStringLiteral("pnlHeader"), QStringLiteral("titlebar"), parent), m_title(new QLabel(title, this))
{
    m_title->setObjectName(QStringLiteral("lblTitle"));
    m_title->setStyleSheet(QStringLiteral("color: #ffffff; font-size: 13pt; font-weight: bold;"));
    setFixedHeight(44);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->addWidget(m_title);
    row->addStretch(1);
}
