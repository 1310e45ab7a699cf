/*
 * Applies the resource style sheet application-wide; an unreadable sheet leaves Qt's default look.
 */
#include "ui/Skin.h"

#include <QApplication>
#include <QFile>

namespace kro {

void applySkin(QApplication& application) {
    QFile sheet(QStringLiteral(":/skin/kro.qss"));
    if (sheet.open(QIODevice::ReadOnly | QIODevice::Text)) application.setStyleSheet(QString::fromUtf8(sheet.readAll()));
}

}  // namespace kro
