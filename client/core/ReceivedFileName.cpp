#include "client/core/ReceivedFileName.h"

#include <QDir>

namespace kro::client {
namespace {

// A name of this many bytes is the most a Linux file system holds; room is kept for ".im.from".
constexpr qsizetype kMaxNameBytes = 255 - 8;

}  // namespace

QString ReceivedFileName::safeName(const QString& offered) {
    QString name = offered;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    name = name.section(QLatin1Char('/'), -1);
    QString kept;
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) continue;
        kept += c;
    }
    kept = kept.trimmed();
    if (kept.isEmpty() || kept.count(QLatin1Char('.')) == kept.size()) return {};
    while (kept.toUtf8().size() > kMaxNameBytes) kept.chop(1);
    return kept;
}

QString ReceivedFileName::targetIn(const QString& folder, const QString& offered, const QString& fallback) {
    const QString name = safeName(offered);
    return QDir(folder).filePath(name.isEmpty() ? fallback : name);
}

}  // namespace kro::client
