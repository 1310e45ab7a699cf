#pragma once

#include <QByteArray>

#include "protocol/Bytes.h"

namespace kro {

// The protocol's bytes in and out of Qt's byte arrays, as sockets hand them over.
inline ByteView asBytes(const QByteArray& bytes) {
    return {reinterpret_cast<const std::byte*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

inline QByteArray toByteArray(ByteView bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())};
}

}  // namespace kro
