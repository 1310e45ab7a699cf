#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QSoundEffect;

namespace kro::client {

// Plays the client's short sounds ("Online.wav", "Offline.wav", ...). A missing sound is skipped.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    virtual void play(const QString& name) = 0;
};

// The desktop's audio output through Qt Multimedia; the sounds come from the resources.
class QtSoundPlayer : public SoundPlayer {
public:
    QtSoundPlayer();
    ~QtSoundPlayer() override;
    void play(const QString& name) override;

private:
    std::unique_ptr<QSoundEffect> m_effect;
};

// For machines without sound and for tests: remembers what it was asked to play.
class SilentSoundPlayer : public SoundPlayer {
public:
    void play(const QString& name) override { played << name; }
    QStringList played;
};

}  // namespace kro::client
