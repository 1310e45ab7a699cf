#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace kro::test {

// Writes the bytes and gives back the path, for a test that hands the file on at once.
inline QString writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

inline QByteArray readFile(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

}  // namespace kro::test
