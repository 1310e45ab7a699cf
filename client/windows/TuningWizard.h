#pragma once

#include <QWizard>

#include <memory>

#include "client/core/TuningChoice.h"
#include "client/windows/LoopbackBuffer.h"
#include "client/windows/LoopedSound.h"
#include "client/windows/TuningDevices.h"
#include "ui/TranslationTable.h"

class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QWizardPage;

namespace kro::client {

class LevelMeter;
class LocalStore;

// "Audio and Video Tuning Wizard": the user chooses the camera, microphone and speakers of
// calls, hears the speakers and the microphone, sees the camera, and Finish stores the choice.
// A test page is skipped while its device is "None"; a device is open only while its page shows.
class TuningWizard : public QWizard {
    Q_OBJECT
public:
    enum Page { WelcomePage, DevicesPage, SpeakersPage, MicrophonePage, CameraPage, FinishPage };
    enum class Result { Accepted, Rejected, Refused };

    TuningWizard(QWidget* parent, LocalStore& store, TuningDevices devices);
    ~TuningWizard() override;

    // Shows a wizard and waits for it to end. Only one is open at a time: while one is, it comes
    // to the front instead and the answer is Refused.
    static Result run(QWidget* parent, LocalStore& store, TuningDevices devices = TuningDevices::desktop());

    int nextId() const override;
    void done(int result) override;

    QComboBox* cameraList() const { return m_cameraList; }
    QComboBox* microphoneList() const { return m_microphoneList; }
    QComboBox* speakerList() const { return m_speakerList; }
    QSlider* speakerVolume() const { return m_speakerVolume; }
    QSlider* microphoneVolume() const { return m_microphoneVolume; }
    QPushButton* testSpeakersButton() const { return m_testSpeakers; }
    LevelMeter* levelMeter() const { return m_levelMeter; }
    QLabel* cameraNotice() const { return m_cameraNotice; }
    QLabel* cameraPreview() const { return m_cameraPreview; }

private:
    QWizardPage* textPage(const char* titleKey, const char* textKey);
    QWizardPage* devicesPage(const TuningChoice& stored);
    QWizardPage* speakersPage();
    QWizardPage* microphonePage();
    QWizardPage* cameraPage();
    QComboBox* deviceList(const QList<TuningDevices::Device>& devices, const QByteArray& storedId);
    QSlider* volumeSlider(int stored);
    bool showsPage(int page) const;
    TuningChoice choice() const;

    void pageChanged(int page);
    void sayWhatIsChosen();
    void closeDevices();
    bool openSpeaker(AudioOutput::FrameSource source);
    void testSpeakersToggled(bool on);
    void startMicrophoneTest();
    void hearMicrophone(SpeechFrame frame);
    void startCameraTest();
    void cameraFailed();

    LocalStore& m_store;
    TuningDevices m_devices;
    TranslationTable m_texts;
    LoopedSound m_testSound;
    LoopbackBuffer m_loopback;
    std::unique_ptr<AudioInput> m_microphone;
    std::unique_ptr<AudioOutput> m_speaker;
    std::unique_ptr<Camera> m_camera;
    bool m_cameraFailed = false;
    QComboBox* m_cameraList = nullptr;
    QComboBox* m_microphoneList = nullptr;
    QComboBox* m_speakerList = nullptr;
    QSlider* m_speakerVolume = nullptr;
    QSlider* m_microphoneVolume = nullptr;
    QPushButton* m_testSpeakers = nullptr;
    LevelMeter* m_levelMeter = nullptr;
    QLabel* m_cameraNotice = nullptr;
    QLabel* m_cameraPreview = nullptr;
};

}  // namespace kro::client
