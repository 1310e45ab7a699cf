/*
 * Converts between QString and the 8-bit bytes of a named code page. It takes a direct path when
 * Qt names the page UTF-8 and otherwise builds a fresh Qt converter for each call. forName checks
 * once that the name can be both encoded and decoded. The UserDetails overloads hand the
 * single-text conversion to convertDetails.
 */
#include "protocol/qt/WireCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace kro {

std::optional<WireCodec> WireCodec::forName(const QString& codePage) {
    const QByteArray name = codePage.toLatin1();
    const auto builtIn = QStringConverter::encodingForName(name.constData());
    // UTF-8 skips Qt's converters because QString::toStdString and QString::fromUtf8 already use
    // it.
    if (builtIn == QStringConverter::Utf8) return WireCodec(codePage, true);
    // Both directions must work, so a name Qt can only read or only write is refused.
    if (!QStringEncoder(name.constData()).isValid() || !QStringDecoder(name.constData()).isValid()) {
        return std::nullopt;
    }
    return WireCodec(codePage, false);
}

std::string WireCodec::toWire(const QString& text) const {
    if (m_utf8) return text.toStdString();
    // Converters keep state between calls, so each conversion gets its own.
    QStringEncoder encoder(m_name.toLatin1().constData());
    const QByteArray bytes = encoder.encode(text);
    return bytes.toStdString();
}

QString WireCodec::fromWire(std::string_view bytes) const {
    const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
    if (m_utf8) return QString::fromUtf8(view);
    QStringDecoder decoder(m_name.toLatin1().constData());
    return decoder.decode(view);
}

UserDetails WireCodec::toWire(const UserDetailsOf<QString>& details) const {
    return convertDetails<std::string>(details, [this](const QString& text) { return toWire(text); });
}

UserDetailsOf<QString> WireCodec::fromWire(const UserDetails& details) const {
    return convertDetails<QString>(details, [this](const std::string& bytes) { return fromWire(bytes); });
}

}  // namespace kro
