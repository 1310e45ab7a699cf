/*
 * Shows a popup frame with a grid of tool buttons, one for each emoticon index below
 * RichTextCodec::kEmoticons. A click emits picked with that index and closes the frame, which
 * deletes itself on close; as a Qt::Popup, it also closes when the user clicks outside it.
 */
#include "client/windows/EmoticonPicker.h"

#include <QGridLayout>
#include <QIcon>
#include <QToolButton>

#include "client/windows/RichTextCodec.h"

namespace kro::client {

EmoticonPicker::EmoticonPicker(QWidget* parent) : QFrame(parent, Qt::Popup) {
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    setObjectName(QStringLiteral("emoticonPicker"));
    auto* grid = new QGridLayout(this);
    grid->setSpacing(1);
    grid->setContentsMargins(2, 2, 2, 2);
    for (int index = 0; index < RichTextCodec::kEmoticons; ++index) {
        auto* button = new QToolButton;
        button->setAutoRaise(true);
        button->setIcon(QIcon(RichTextCodec::emoticonResource(index)));
        button->setIconSize(QSize(20, 20));
        button->setFixedSize(27, 26);
        button->setObjectName(QStringLiteral("face%1").arg(index));
        connect(button, &QToolButton::clicked, this, [this, index] {
            Q_EMIT picked(index);
            close();
        });
        // Indexes fill rows of kColumns: for example, index 25 goes to row 2, column 1.
        grid->addWidget(button, index / kColumns, index % kColumns);
    }
}

}  // namespace kro::client
