#pragma once

#include <QString>

namespace kro::client {

// File names that another user offers: only a plain name inside the receiving folder is used.
class ReceivedFileName {
public:
    // The offered name without folders, separators, control characters or a name of dots;
    // empty when nothing usable is left.
    static QString safeName(const QString& offered);
    // The target in folder for an offered name; a name with nothing usable left becomes fallback.
    static QString targetIn(const QString& folder, const QString& offered, const QString& fallback);
    // The partial file of a target while it downloads.
    static QString partialOf(const QString& target) { return target + QStringLiteral(".im"); }
    // Beside the partial file: the stored file its bytes came from.
    static QString ownerOf(const QString& target) { return partialOf(target) + QStringLiteral(".from"); }
};

}  // namespace kro::client
