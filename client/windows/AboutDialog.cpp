/*
 * Builds the About box from a translation table. It shows the program picture, the caption and
 * version as centred labels, and an OK button that accepts.
 */
#include "client/windows/AboutDialog.h"

#include <QDialogButtonBox>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/TranslationTable.h"

namespace kro::client {

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    const TranslationTable texts(QStringLiteral(":/lang/ClientAboutFrm.tsv"));
    setWindowTitle(texts(QStringLiteral("s_caption")));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    auto* picture = new QLabel;
    picture->setPixmap(QIcon(QStringLiteral(":/images/client.svg")).pixmap(64, 64));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    buttons->button(QDialogButtonBox::Ok)->setText(texts(QStringLiteral("s_ok")));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(picture, 0, Qt::AlignHCenter);
    // The caption appears both as the window title and as the first label.
    for (const char* key : {"s_caption", "s_version"}) {
        layout->addWidget(new QLabel(texts(QString::fromLatin1(key))), 0, Qt::AlignHCenter);
    }
    layout->addWidget(buttons);
    // A fixed size constraint keeps the dialog exactly as large as its contents.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace kro::client
