#pragma once
// The strip across the top of the station's dialogs and tool windows: the
// dialog's title on the stretched title-bar picture.

#include "app/title_bar.h"

class QLabel;

class DialogHeader : public TitleBar {
    Q_OBJECT
public:
    DialogHeader(const QString &title, QWidget *parent);

    QLabel *titleLabel() const { return m_title; }

private:
    QLabel *m_title;
};
