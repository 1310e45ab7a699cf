/*
 * Runs a six-page wizard whose pages are all built up front in the constructor, preset from the
 * stored TuningChoice. The Devices page lists decide through nextId and showsPage which test pages
 * follow. Every page change first closes all open devices and then opens only what the new page
 * tests: the speaker on the test button, the microphone looped back to the speaker, or the camera
 * preview. done closes devices again and saves the choice only on Accept. A static QPointer lets
 * run keep a single wizard open at a time.
 */
#include "client/windows/TuningWizard.h"

#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QVBoxLayout>
#include <QWizardPage>

#include <algorithm>
#include <cstdlib>

#include "client/core/LocalStore.h"
#include "client/windows/LevelMeter.h"
#include "ui/BringWindowToFront.h"

namespace kro::client {
namespace {

// The preview shows the picture that calls send.
constexpr QSize kPreviewSize{160, 120};
// A page of a volume slider: about a tenth of its range.
constexpr int kVolumeStep = 6000;
// Room for the longest page title on one line.
constexpr int kMinimumWidth = 560;

// The wizard that is open, if any: there is never a second one.
QPointer<TuningWizard> openWizard;

// Item data holds the device id, and the "None" entry holds an empty QByteArray, so an empty
// result means no device is chosen.
QByteArray chosenId(const QComboBox* list) {
    return list->currentData().toByteArray();
}

QLabel* wrappedLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    return label;
}

// Reads a resource whole; when it cannot be opened the result is empty, and that empty data is
// what reaches LoopedSound::fromWave.
QByteArray resource(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

TuningWizard::TuningWizard(QWidget* parent, LocalStore& store, TuningDevices devices)
    : QWizard(parent),
      m_store(store),
      m_devices(std::move(devices)),
      m_texts(QStringLiteral(":/lang/ClientWizardFrm.tsv")),
      m_testSound(LoopedSound::fromWave(resource(QStringLiteral(":/sound/TestSnd.wav")))) {
    setWindowTitle(m_texts(QStringLiteral("s_caption")));
    setWizardStyle(ClassicStyle);
    setMinimumWidth(kMinimumWidth);
    setButtonText(BackButton, m_texts(QStringLiteral("s_Back")));
    setButtonText(NextButton, m_texts(QStringLiteral("s_Next")));
    setButtonText(FinishButton, m_texts(QStringLiteral("s_Finish")));
    setButtonText(CancelButton, m_texts(QStringLiteral("s_Cancel")));
    // The stored choice is read before any page is built, because the sliders must exist before
    // speakersPage and microphonePage connect them and add them to layouts.
    const TuningChoice stored = TuningChoice::load(store);
    m_speakerVolume = volumeSlider(stored.speakerVolume);
    m_microphoneVolume = volumeSlider(stored.microphoneVolume);
    setPage(WelcomePage, textPage("s_welcome", "s_welcometext"));
    setPage(DevicesPage, devicesPage(stored));
    setPage(SpeakersPage, speakersPage());
    setPage(MicrophonePage, microphonePage());
    setPage(CameraPage, cameraPage());
    setPage(FinishPage, textPage("s_done", "s_donetext"));
    // Every page change runs through pageChanged, which closes devices before the new page opens
    // its own.
    connect(this, &QWizard::currentIdChanged, this, &TuningWizard::pageChanged);
}

// Closing here as well means no device outlives the wizard, even when done was never reached.
TuningWizard::~TuningWizard() {
    closeDevices();
}

TuningWizard::Result TuningWizard::run(QWidget* parent, LocalStore& store, TuningDevices devices) {
    // openWizard is a QPointer, so it becomes null by itself once the wizard below is destroyed; a
    // second call while exec runs only raises the open one.
    if (openWizard) {
        bringWindowToFront(openWizard);
        return Result::Refused;
    }
    // The wizard lives on this stack frame for exactly the length of exec.
    TuningWizard wizard(parent, store, std::move(devices));
    openWizard = &wizard;
    return wizard.exec() == QDialog::Accepted ? Result::Accepted : Result::Rejected;
}

QWizardPage* TuningWizard::textPage(const char* titleKey, const char* textKey) {
    auto* page = new QWizardPage;
    page->setTitle(m_texts(QString::fromLatin1(titleKey)));
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(wrappedLabel(m_texts(QString::fromLatin1(textKey))));
    return page;
}

QWizardPage* TuningWizard::devicesPage(const TuningChoice& stored) {
    QWizardPage* page = textPage("s_devices", "s_devicestext");
    m_cameraList = deviceList(m_devices.cameras, stored.cameraId);
    m_microphoneList = deviceList(m_devices.microphones, stored.microphoneId);
    m_speakerList = deviceList(m_devices.speakers, stored.speakerId);
    auto* lists = new QFormLayout;
    lists->addRow(m_texts(QStringLiteral("s_camera")), m_cameraList);
    lists->addRow(m_texts(QStringLiteral("s_microphone")), m_microphoneList);
    lists->addRow(m_texts(QStringLiteral("s_speakers")), m_speakerList);
    // textPage always gives a QVBoxLayout, so the cast holds; the extra spacing separates the
    // explanation from the lists.
    auto* layout = static_cast<QVBoxLayout*>(page->layout());
    layout->addSpacing(layout->spacing());
    layout->addLayout(lists);
    layout->addStretch();
    return page;
}

// "None" first; the stored device when it is still there, else the first one.
QComboBox* TuningWizard::deviceList(const QList<TuningDevices::Device>& devices, const QByteArray& storedId) {
    auto* list = new QComboBox;
    list->addItem(m_texts(QStringLiteral("s_none")), QByteArray());
    for (const TuningDevices::Device& device : devices) list->addItem(device.description, device.id);
    // Example with None, A, B: stored id of B gives 2 and is kept. A stored id that is gone gives
    // -1, so index min(1, 2) = 1 picks A. With no devices the count is 1 and min(1, 0) = 0 leaves
    // "None".
    const int stored = storedId.isEmpty() ? -1 : list->findData(storedId);
    list->setCurrentIndex(stored > 0 ? stored : std::min(1, list->count() - 1));
    // With only "None" listed there is nothing to choose, so the list is disabled.
    list->setEnabled(list->count() > 1);
    return list;
}

// The slider works in TuningChoice units from 0 to kFullVolume; streamVolume converts them only
// when a value reaches a stream.
QSlider* TuningWizard::volumeSlider(int stored) {
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(0, TuningChoice::kFullVolume);
    slider->setPageStep(kVolumeStep);
    slider->setValue(stored);
    return slider;
}

QWizardPage* TuningWizard::speakersPage() {
    QWizardPage* page = textPage("s_spktitle", "s_spktext");
    m_testSpeakers = new QPushButton(m_texts(QStringLiteral("s_testspk")));
    m_testSpeakers->setCheckable(true);
    connect(m_testSpeakers, &QPushButton::toggled, this, &TuningWizard::testSpeakersToggled);
    // A change applies at once to an open speaker, whether it plays the test sound or the
    // microphone loopback; with none open, openSpeaker applies the value when it starts one.
    connect(m_speakerVolume, &QSlider::valueChanged, this, [this](int volume) {
        if (m_speaker) m_speaker->setVolume(TuningChoice::streamVolume(volume));
    });
    auto* button = new QHBoxLayout;
    button->addWidget(m_testSpeakers);
    button->addStretch();
    auto* volume = new QHBoxLayout;
    volume->addWidget(new QLabel(m_texts(QStringLiteral("s_volume"))));
    volume->addWidget(m_speakerVolume);
    auto* layout = static_cast<QVBoxLayout*>(page->layout());
    layout->addLayout(button);
    layout->addLayout(volume);
    layout->addStretch();
    return page;
}

QWizardPage* TuningWizard::microphonePage() {
    QWizardPage* page = textPage("s_mictitle", "s_mictext");
    m_levelMeter = new LevelMeter;
    // As for the speaker, the volume reaches the microphone only while one is open, and
    // startMicrophoneTest applies the slider value when it opens it.
    connect(m_microphoneVolume, &QSlider::valueChanged, this, [this](int volume) {
        if (m_microphone) m_microphone->setVolume(TuningChoice::streamVolume(volume));
    });
    auto* volume = new QHBoxLayout;
    volume->addWidget(new QLabel(m_texts(QStringLiteral("s_volume"))));
    volume->addWidget(m_microphoneVolume);
    auto* icon = new QLabel;
    const int iconSize = style()->pixelMetric(QStyle::PM_SmallIconSize);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(iconSize, iconSize));
    auto* warning = new QHBoxLayout;
    // Top alignment keeps the icon level with the first line of the wrapped warning.
    warning->addWidget(icon, 0, Qt::AlignTop);
    warning->addWidget(wrappedLabel(m_texts(QStringLiteral("s_feedback"))), 1);
    auto* layout = static_cast<QVBoxLayout*>(page->layout());
    layout->addWidget(m_levelMeter, 0, Qt::AlignHCenter);
    layout->addLayout(volume);
    layout->addStretch();
    layout->addLayout(warning);
    return page;
}

// Built without textPage because its notice text changes: startCameraTest and cameraFailed set it
// on each visit.
QWizardPage* TuningWizard::cameraPage() {
    auto* page = new QWizardPage;
    page->setTitle(m_texts(QStringLiteral("s_camtitle")));
    m_cameraNotice = wrappedLabel(QString());
    m_cameraPreview = new QLabel;
    m_cameraPreview->setFixedSize(kPreviewSize);
    m_cameraPreview->setStyleSheet(QStringLiteral("background-color: black;"));
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(m_cameraNotice);
    layout->addWidget(m_cameraPreview, 0, Qt::AlignHCenter);
    layout->addStretch();
    return page;
}

// Walks forward to the first page showsPage allows. Example: speakers "None", microphone chosen;
// from Devices (1) it skips Speakers (2) and returns Microphone (3). Finish always shows, so -1
// comes only after Finish.
int TuningWizard::nextId() const {
    for (int page = currentId() + 1; page <= FinishPage; ++page) {
        if (showsPage(page)) return page;
    }
    return -1;
}

// Welcome, Devices and Finish always show; each test page shows only when its list holds a real
// device.
bool TuningWizard::showsPage(int page) const {
    switch (page) {
        case SpeakersPage:
            return !chosenId(m_speakerList).isEmpty();
        case MicrophonePage:
            return !chosenId(m_microphoneList).isEmpty();
        case CameraPage:
            return !chosenId(m_cameraList).isEmpty();
        default:
            return true;
    }
}

// A camera that failed on its page is not stored: calls would only fail with it again.
TuningChoice TuningWizard::choice() const {
    // Positions in the braces, not names, decide which TuningChoice member each value fills;
    // volumes are stored as raw slider values.
    return {chosenId(m_microphoneList), chosenId(m_speakerList),
            m_cameraFailed ? QByteArray() : chosenId(m_cameraList), m_microphoneVolume->value(),
            m_speakerVolume->value()};
}

// Devices close before saving and before QWizard::done ends exec; Cancel reaches here through
// reject with Rejected and saves nothing.
void TuningWizard::done(int result) {
    closeDevices();
    if (result == QDialog::Accepted) choice().save(m_store);
    QWizard::done(result);
}

// Closing first keeps at most one page's devices open; pages other than Microphone and Camera open
// nothing, so leaving Speakers stops its test.
void TuningWizard::pageChanged(int page) {
    closeDevices();
    if (page == MicrophonePage) startMicrophoneTest();
    if (page == CameraPage) startCameraTest();
    if (page == FinishPage) sayWhatIsChosen();
}

// Finishing without any device is allowed, but not called ready.
void TuningWizard::sayWhatIsChosen() {
    const bool none = chosenId(m_microphoneList).isEmpty() && chosenId(m_speakerList).isEmpty() &&
                      chosenId(m_cameraList).isEmpty();
    // The Finish page is a textPage holding a single QLabel, so findChild finds its text.
    auto* text = this->page(FinishPage)->findChild<QLabel*>();
    text->setText(m_texts(none ? QStringLiteral("s_nodevices") : QStringLiteral("s_donetext")));
}

void TuningWizard::closeDevices() {
    // Unchecking the button emits toggled, and testSpeakersToggled then stops and drops the
    // speaker and restores the button text.
    if (m_testSpeakers) m_testSpeakers->setChecked(false);
    if (m_microphone) m_microphone->stop();
    if (m_speaker) m_speaker->stop();
    if (m_camera) m_camera->stop();
    m_microphone.reset();
    m_speaker.reset();
    m_camera.reset();
    // Each device is stopped before it is destroyed, and the loopback buffer is emptied so nothing
    // queued carries into the next test.
    m_loopback.clear();
}

// A device that does not open leaves its page silent: the user hears that it does not work.
bool TuningWizard::openSpeaker(AudioOutput::FrameSource source) {
    const QByteArray id = chosenId(m_speakerList);
    // With "None" chosen nothing is opened and m_speaker stays as it was.
    if (id.isEmpty()) return false;
    m_speaker = m_devices.speaker(id);
    // A null opener result and a refused start both leave m_speaker empty, so its checks elsewhere
    // tell whether sound can go out.
    if (!m_speaker || !m_speaker->start(std::move(source))) {
        m_speaker.reset();
        return false;
    }
    m_speaker->setVolume(TuningChoice::streamVolume(m_speakerVolume->value()));
    return true;
}

// The sound plays from its start, over and over, until the button is pressed again or the page
// changes.
void TuningWizard::testSpeakersToggled(bool on) {
    // The text follows the state first, so when a failed open unchecks the button, the re-entry
    // with false restores the test text.
    m_testSpeakers->setText(m_texts(on ? QStringLiteral("s_stopspk") : QStringLiteral("s_testspk")));
    if (!on) {
        if (m_speaker) m_speaker->stop();
        m_speaker.reset();
        return;
    }
    // The sound is copied into each source, so every test plays from its start; mutable lets fill
    // advance that copy.
    if (!openSpeaker([sound = m_testSound](SpeechRoom room) mutable { sound.fill(room); })) {
        m_testSpeakers->setChecked(false);
    }
}

// The user hears the microphone on the chosen speaker (when there is one) and sees its level.
void TuningWizard::startMicrophoneTest() {
    // Clearing the meter drops any level left from an earlier visit.
    m_levelMeter->setLevel(0);
    // The speaker is optional: it pulls what hearMicrophone pushes into the loopback, and if it
    // does not open, only the meter shows the microphone.
    openSpeaker([this](SpeechRoom room) { m_loopback.pull(room); });
    m_microphone = m_devices.microphone(chosenId(m_microphoneList));
    if (!m_microphone || !m_microphone->start([this](SpeechFrame frame) { hearMicrophone(frame); })) {
        m_microphone.reset();
        return;
    }
    // The current slider value applies as soon as the microphone starts.
    m_microphone->setVolume(TuningChoice::streamVolume(m_microphoneVolume->value()));
}

void TuningWizard::hearMicrophone(SpeechFrame frame) {
    // Frames enter the loopback only while a speaker is open to pull them, so nothing builds up
    // unheard.
    if (m_speaker) m_loopback.push(frame);
    int peak = 0;
    // The level is the largest absolute sample; widening to int before abs turns -32768 into 32768
    // without overflowing int16.
    for (const std::int16_t sample : frame) peak = std::max(peak, std::abs(int(sample)));
    m_levelMeter->setLevel(peak);
}

void TuningWizard::startCameraTest() {
    // Each visit starts fresh with the flag cleared, a blank preview and the adjusting notice.
    m_cameraFailed = false;
    m_cameraPreview->clear();
    m_cameraNotice->setText(m_texts(QStringLiteral("s_adjust")));
    m_camera = m_devices.camera();
    Camera::Settings settings;
    settings.deviceId = chosenId(m_cameraList);
    // The camera is asked for pictures of exactly the preview's size.
    settings.size = kPreviewSize;
    const bool started = m_camera && m_camera->start(
                                         settings,
                                         [this](const QImage& picture, Camera::Clock::time_point) {
                                             // Pictures that still arrive after a failure are
                                             // dropped, so the preview stays blank.
                                             if (!m_cameraFailed)
                                                 m_cameraPreview->setPixmap(QPixmap::fromImage(picture));
                                         },
                                         [this](const QString&) { cameraFailed(); });
    // A missing camera object or a refused start ends the same way as an error the camera reports
    // later.
    if (!started) cameraFailed();
}

// The camera stays until the page changes: it may be the one reporting this.
void TuningWizard::cameraFailed() {
    // The flag both blocks further preview pictures and keeps the camera out of choice().
    m_cameraFailed = true;
    m_cameraPreview->clear();
    m_cameraNotice->setText(m_texts(QStringLiteral("s_nocam")));
}

}  // namespace kro::client
