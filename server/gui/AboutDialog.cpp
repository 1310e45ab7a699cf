/*
 * Builds a fixed About box for the server: an icon, the product name in bold, a version line and
 * an OK button, all centred in one column. Every text comes from a translation table by key, and
 * OK only accepts the dialog.
 */
#include "server/gui/AboutDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/TranslationTable.h"

namespace kro::server {

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    // The version shown is the table's s_version text, not KRO_VERSION as the command-line
    // programs print it.
    const TranslationTable texts(QStringLiteral(":/lang/ServerAboutFrm.tsv"));
    setWindowTitle(texts(QStringLiteral("s_caption")));
    auto* icon = new QLabel;
    icon->setPixmap(QIcon(QStringLiteral(":/images/server.svg")).pixmap(64, 64));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    buttons->button(QDialogButtonBox::Ok)->setText(texts(QStringLiteral("s_ok")));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* product = new QLabel(texts(QStringLiteral("s_product")));
    QFont bold = product->font();
    bold.setBold(true);
    product->setFont(bold);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 16, 32, 16);
    layout->setSpacing(8);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addWidget(product, 0, Qt::AlignHCenter);
    layout->addWidget(new QLabel(texts(QStringLiteral("s_version"))), 0, Qt::AlignHCenter);
    layout->addSpacing(8);
    layout->addWidget(buttons, 0, Qt::AlignHCenter);
}

}  // namespace kro::server
