/*
 * Plays a named sound from the ":/sound/" resources, skipping names with no resource. A single
 * QSoundEffect is reused, so a new sound stops the one playing.
 */
#include "client/platform/SoundPlayer.h"

#include <QFile>
#include <QSoundEffect>
#include <QUrl>

namespace kro::client {

QtSoundPlayer::QtSoundPlayer() : m_effect(std::make_unique<QSoundEffect>()) {}

QtSoundPlayer::~QtSoundPlayer() = default;

void QtSoundPlayer::play(const QString& name) {
    const QString resource = QStringLiteral(":/sound/") + name;
    if (!QFile::exists(resource)) return;
    m_effect->stop();
    m_effect->setSource(QUrl(QStringLiteral("qrc") + resource));
    m_effect->play();
}

}  // namespace kro::client
