/*
 * Tests the audio and video tuning wizard, its level meter, its looped test sound, WAVE file
 * reading and its loopback buffer, all without real hardware. FakeDevices hands the wizard device
 * lists and factories whose microphones, speakers and cameras count themselves while alive, so a
 * test can see exactly when the wizard opens and closes each one. WizardFixture owns a temporary
 * database, the devices and the wizard, and drives the wizard with its Next and Back buttons.
 * Results are read back through a second connection to the database file, and helpers build WAVE
 * files field by field so that broken variants can be fed to LoopedSound.
 */
#include "client/windows/TuningWizard.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QWizardPage>
#include <QtEndian>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include "ClientFixture.h"
#include "client/core/LocalStore.h"
#include "client/platform/RecordingAudioOutput.h"
#include "client/platform/SyntheticAudioInput.h"
#include "client/platform/SyntheticCamera.h"
#include "client/windows/ClientResources.h"
#include "client/windows/LevelMeter.h"
#include "client/windows/LoopbackBuffer.h"
#include "client/windows/LoopedSound.h"

using namespace kro;
using namespace kro::client;

using Pages = QList<int>;

namespace {

// The value the volume sliders take as full volume; a test that finishes with it expects "65535"
// in the store.
constexpr int kFull = TuningChoice::kFullVolume;

// The stand-in microphones play the lower halves of tones of these sizes: the meter tells which
// one is open, and it has to take the size of a sample, not its value.
constexpr double kToneHertz = 440;
// Indexed by the microphone number minus one, so only "mic-1" and "mic-2" have an amplitude.
// Against a meter step of 1024, 6000 / 1024 ≈ 5.9 lights 6 segments and 20000 / 1024 ≈ 19.5 lights
// 20.
constexpr std::array<double, 2> kMicrophoneAmplitudes = {6000, 20000};

// Stand-in devices that know how many of them are open, so a test sees when the wizard opens
// and closes them.
class CountedMicrophone : public SyntheticAudioInput {
public:
    // Counts itself in the caller's counter for as long as it lives; the counter must outlive the
    // microphone.
    CountedMicrophone(double amplitude, int& open)
        : SyntheticAudioInput(lowerHalves(amplitude)), m_open(open) {
        ++m_open;
    }
    ~CountedMicrophone() override { --m_open; }

private:
    // Wraps a sine tone so every sample is minus its magnitude: a 20000 tone yields values from 0
    // down to -20000 and never goes positive.
    static Signal lowerHalves(double amplitude) {
        return [tone = tone(kToneHertz, amplitude)](std::uint64_t sample) {
            return std::int16_t(-std::abs(tone(sample)));
        };
    }

    // Refers to FakeDevices::openMicrophones, which lives as long as the fixture.
    int& m_open;
};

class CountedSpeaker : public RecordingAudioOutput {
public:
    // Registers under its device id, so the test can find the open speaker by id and read what was
    // played to it.
    CountedSpeaker(QByteArray id, std::map<QByteArray, CountedSpeaker*>& open)
        : m_id(std::move(id)), m_open(open) {
        m_open[m_id] = this;
    }
    // Removing by id means a second speaker with the same id would erase the first one's entry
    // too.
    ~CountedSpeaker() override { m_open.erase(m_id); }

private:
    QByteArray m_id;
    std::map<QByteArray, CountedSpeaker*>& m_open;
};

// AtStart fails inside start; AfterStart starts and then reports a failure 50 ms later.
enum class CameraFault { None, AtStart, AfterStart };

class CountedCamera : public SyntheticCamera {
public:
    // Counts itself in FakeDevices::openCameras while alive.
    CountedCamera(CameraFault fault, int& open) : m_fault(fault), m_open(open) { ++m_open; }
    ~CountedCamera() override { --m_open; }

    // Refuses any size but 160 × 120, so the preview only works if the wizard asks for exactly
    // that size.
    bool start(const Settings& settings, PictureSink pictures, FailureSink failed) override {
        // Failing here returns false without calling failed, unlike the AtStart case below.
        if (settings.size != QSize(160, 120)) return false;
        // Reports the failure through the sink and also returns false, so the wizard sees both
        // signals.
        if (m_fault == CameraFault::AtStart) {
            failed(QStringLiteral("in use"));
            return false;
        }
        // Pictures are never started in this case, so the preview never receives an image before
        // the failure arrives.
        if (m_fault == CameraFault::AfterStart) {
            // m_failLater is the timer's context object: if the camera is destroyed within the 50
            // ms, Qt drops the callback and failed is not called on a dead page.
            QTimer::singleShot(50, &m_failLater, [failed] { failed(QStringLiteral("unplugged")); });
            return true;
        }
        return SyntheticCamera::start(settings, std::move(pictures), std::move(failed));
    }

private:
    CameraFault m_fault;
    int& m_open;
    // Owned by the camera only to bound the lifetime of the delayed failure callback.
    QObject m_failLater;
};

// Counts of devices to list, set by a test before opening the wizard, and the live counts of open
// devices.
struct FakeDevices {
    int microphoneCount = 2;
    int speakerCount = 2;
    int cameraCount = 1;
    CameraFault cameraFault = CameraFault::None;

    int openMicrophones = 0;
    int openCameras = 0;
    // Open speakers by id; CountedSpeaker adds and removes itself.
    std::map<QByteArray, CountedSpeaker*> openSpeakers;

    // For example id("mic-", 2) gives "mic-2".
    static QByteArray id(const char* kind, int number) { return kind + QByteArray::number(number); }

    // Numbers devices from 1, so a count of zero yields an empty list.
    static QList<TuningDevices::Device> listed(const char* kind, const QString& description, int count) {
        QList<TuningDevices::Device> devices;
        for (int i = 1; i <= count; ++i) devices.append({id(kind, i), description.arg(i)});
        return devices;
    }

    // The factories capture this, so the FakeDevices must outlive every wizard given these
    // devices.
    TuningDevices devices() {
        return {listed("mic-", QStringLiteral("Microphone %1"), microphoneCount),
                listed("spk-", QStringLiteral("Speakers %1"), speakerCount),
                listed("cam-", QStringLiteral("Camera %1"), cameraCount),
                [this](const QByteArray& microphone) {
                    // Reads only the last character as a digit, so "mic-2" gives 2 and picks
                    // amplitude 20000; a number outside 1–2 would index past the array.
                    const int number = microphone.back() - '0';
                    return std::make_unique<CountedMicrophone>(kMicrophoneAmplitudes[std::size_t(number - 1)],
                                                               openMicrophones);
                },
                [this](const QByteArray& speaker) {
                    // Each call makes a new speaker, so a reopened speaker starts with nothing
                    // played.
                    return std::make_unique<CountedSpeaker>(speaker, openSpeakers);
                },
                [this] { return std::make_unique<CountedCamera>(cameraFault, openCameras); }};
    }

    // How many microphones, speakers and cameras are open.
    QList<int> openCounts() const { return {openMicrophones, int(openSpeakers.size()), openCameras}; }
};

// Differs from any stored content, so a missing row is told apart from a row holding empty text.
const QString kNoRow = QStringLiteral("<no row>");

// What the database file holds for a shared key, read through a connection of its own.
QString storedText(const QString& file, const char* key) {
    LocalStore reader;
    // The marker text makes a comparison fail visibly instead of passing on empty text.
    if (!reader.open(file, nullptr)) return QStringLiteral("<unreadable>");
    QSqlQuery select(reader.database());
    select.prepare(QStringLiteral("SELECT CONTENT FROM T_INI WHERE USERID = '' AND NAME = ?"));
    select.addBindValue(QString::fromLatin1(key));
    // Both a failing query and a query with no row end up as kNoRow.
    if (!select.exec() || !select.next()) return kNoRow;
    return select.value(0).toString();
}

// Loads the whole choice through TuningChoice::load on a fresh connection.
TuningChoice storedChoice(const QString& file) {
    LocalStore reader;
    // A choice whose microphone id is the marker text, so comparing it to any real choice fails.
    if (!reader.open(file, nullptr)) return {"<unreadable>"};
    return TuningChoice::load(reader);
}

// Members are destroyed in reverse order, so the wizard goes first, before the devices it calls
// back into and the store it writes to, and the temporary directory goes last.
struct WizardFixture {
    // dir is declared before store, so the directory exists by the time the constructor body asks
    // for its path.
    WizardFixture() { opened = store.open(file(), nullptr); }

    // Inside the temporary directory, so each fixture starts with an empty database.
    QString file() const { return QDir(dir.path()).filePath(QStringLiteral("KROClient.db")); }

    TuningWizard& open() {
        // The new wizard is built before the previous one is destroyed, so for a moment two
        // wizards share the store and devices.
        wizard = std::make_unique<TuningWizard>(nullptr, store, devices.devices());
        wizard->show();
        return *wizard;
    }

    // The device lists' choices (0: "None") on the devices page.
    TuningWizard& openAndChoose(int microphone, int speaker, int camera) {
        // Next moves from the welcome page to the devices page, where the lists are set.
        open();
        next();
        wizard->microphoneList()->setCurrentIndex(microphone);
        wizard->speakerList()->setCurrentIndex(speaker);
        wizard->cameraList()->setCurrentIndex(camera);
        return *wizard;
    }

    // Real button clicks, so the wizard runs the same page validation and skipping as for a user.
    void next() { wizard->button(QWizard::NextButton)->click(); }
    void back() { wizard->button(QWizard::BackButton)->click(); }

    // Next until the last page; the pages passed, this one included.
    Pages forwardToTheEnd() {
        Pages pages{wizard->currentId()};
        // Next is hidden, not disabled, on the last page.
        while (wizard->button(QWizard::NextButton)->isVisible() && pages.size() < 10) {
            next();
            pages << wizard->currentId();
        }
        return pages;
    }

    // Back stays shown on the first page but is disabled, so enabled state is the test here; the
    // result runs from the current page back to the first.
    Pages backToTheStart() {
        Pages pages{wizard->currentId()};
        while (wizard->button(QWizard::BackButton)->isEnabled() && pages.size() < 10) {
            back();
            pages << wizard->currentId();
        }
        return pages;
    }

    // Relies on page ids rising in page order. If the wanted page is skipped, it stops on the
    // first page past it or on the last page.
    void goTo(TuningWizard::Page page) {
        while (wizard->currentId() < page && wizard->button(QWizard::NextButton)->isVisible()) next();
    }

    QTemporaryDir dir;
    LocalStore store;
    bool opened = false;
    FakeDevices devices;
    std::unique_ptr<TuningWizard> wizard;
};

// Converting to int first keeps std::abs(-32768) = 32768 from overflowing a 16-bit value. from
// lets a caller look only at the tail, such as the pause after speech.
int peak(const std::vector<std::int16_t>& samples, std::size_t from = 0) {
    int largest = 0;
    for (std::size_t i = from; i < samples.size(); ++i)
        largest = std::max(largest, std::abs(int(samples[i])));
    return largest;
}

// An empty vector when the speaker is not open, so a wait on its size simply keeps waiting.
std::vector<std::int16_t> played(const FakeDevices& devices, const QByteArray& speaker) {
    const auto open = devices.openSpeakers.find(speaker);
    return open == devices.openSpeakers.end() ? std::vector<std::int16_t>{} : open->second->played();
}

// True if any pixel has a grey level above 40; the preview holds no such pixel until a camera
// picture has been drawn.
bool hasColour(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) > 40) return true;
        }
    }
    return false;
}

// Read from the resources that initTestCase loads; empty if the resource is missing.
QByteArray testSound() {
    QFile file(QStringLiteral(":/sound/TestSnd.wav"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A RIFF WAVE file; the fields can be spoiled to make broken ones.
struct WaveFields {
    std::uint16_t format = 1;
    std::uint16_t channels = 1;
    std::uint32_t rate = 8000;
    std::uint16_t bits = 16;
    std::vector<std::int16_t> samples;  // interleaved
    bool oddChunkFirst = false;
    bool dataBeforeFormat = false;
    // Added to the size the data chunk claims, not to the bytes written.
    std::uint32_t extraDataLength = 0;  // claimed beyond what is there
};

QByteArray le32(std::uint32_t value) {
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

QByteArray le16(std::uint16_t value) {
    QByteArray bytes(2, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// The format chunk holds format, channels, rate, byte rate, block align and bits. Byte rate and
// block align always assume 2 bytes per sample whatever bits says, and samples are always written
// as 16-bit, so the 8-bit case differs only in that one field.
QByteArray wave(const WaveFields& fields) {
    QByteArray format = le16(fields.format) + le16(fields.channels) + le32(fields.rate) +
                        le32(fields.rate * fields.channels * 2) + le16(std::uint16_t(fields.channels * 2)) +
                        le16(fields.bits);
    QByteArray samples;
    for (const std::int16_t sample : fields.samples) samples += le16(std::uint16_t(sample));
    // The format body is 16 bytes, so the chunk is 8 + 16 = 24 bytes.
    const QByteArray formatChunk = "fmt " + le32(std::uint32_t(format.size())) + format;
    const QByteArray dataChunk =
        "data" + le32(std::uint32_t(samples.size()) + fields.extraDataLength) + samples;
    // A chunk of size 3 followed by a pad byte: RIFF pads odd chunks to even length, so a reader
    // has to skip 4 bytes, not 3, to reach "fmt ".
    QByteArray body = fields.oddChunkFirst ? QByteArray("LIST") + le32(3) + "abc" + '\0' : QByteArray();
    body += fields.dataBeforeFormat ? dataChunk + formatChunk : formatChunk + dataChunk;
    // The RIFF size counts "WAVE" plus the body; with 800 samples the body is 24 + 1608 = 1632
    // bytes and the size is 1636.
    return "RIFF" + le32(std::uint32_t(body.size() + 4)) + "WAVE" + body;
}

// One second of 400 Hz at rate 8000 is 8000 samples with 800 sign changes; samples are rounded to
// the nearest integer.
std::vector<std::int16_t> sine(double hertz, double amplitude, std::uint32_t rate, int count) {
    std::vector<std::int16_t> samples;
    for (int i = 0; i < count; ++i) {
        samples.push_back(
            std::int16_t(std::lround(amplitude * std::sin(2 * std::numbers::pi * hertz * i / rate))));
    }
    return samples;
}

// Zero counts as non-negative. Over 4000 samples of a 400 Hz tone at 8000 per second, that is half
// a second, about 400 changes.
int signChanges(const std::vector<std::int16_t>& samples, std::size_t count) {
    int changes = 0;
    for (std::size_t i = 1; i < count; ++i) changes += (samples[i - 1] < 0) != (samples[i] < 0);
    return changes;
}

// Used to check that a text shown in a Chinese language really is Chinese rather than English.
bool hasHanCharacters(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.script() == QChar::Script_Han; });
}

}  // namespace

namespace kro::client {

// QCOMPARE finds this by argument-dependent lookup for TuningChoice and prints the choice on a
// mismatch as ids then volumes; QTest::toString allocates the string, which QTest frees.
char* toString(const TuningChoice& choice) {
    return QTest::toString(QStringLiteral("{%1, %2, %3, %4, %5}")
                               .arg(QString::fromUtf8(choice.microphoneId),
                                    QString::fromUtf8(choice.speakerId), QString::fromUtf8(choice.cameraId))
                               .arg(choice.microphoneVolume)
                               .arg(choice.speakerVolume));
}

}  // namespace kro::client

// These registrations let the data functions add columns and QFETCH read values of these types.
Q_DECLARE_METATYPE(CameraFault)
Q_DECLARE_METATYPE(kro::TranslationTable::Language)
Q_DECLARE_METATYPE(kro::client::TuningWizard::Result)

class TuningWizardTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Loads the client resources such as the test sound, which the wizard and testSound() read.
    void initTestCase() { loadClientResources(); }

    void listsOfferNoneAndTheDevices_data() {
        QTest::addColumn<int>("microphones");
        QTest::addColumn<int>("speakers");
        QTest::addColumn<int>("cameras");
        QTest::newRow("every kind") << 2 << 2 << 1;
        QTest::newRow("no camera") << 2 << 2 << 0;
        QTest::newRow("no microphone") << 0 << 2 << 1;
        QTest::newRow("no speakers") << 2 << 0 << 1;
        QTest::newRow("no device at all") << 0 << 0 << 0;
    }

    // With nothing stored, the first device is preselected when any exists, and a list with only
    // "None" is disabled.
    void listsOfferNoneAndTheDevices() {
        QFETCH(int, microphones);
        QFETCH(int, speakers);
        QFETCH(int, cameras);
        WizardFixture fixture;
        fixture.devices.microphoneCount = microphones;
        fixture.devices.speakerCount = speakers;
        fixture.devices.cameraCount = cameras;
        TuningWizard& wizard = fixture.open();
        const std::tuple<QComboBox*, int, QString> lists[] = {
            {wizard.microphoneList(), microphones, "Microphone %1"},
            {wizard.speakerList(), speakers, "Speakers %1"},
            {wizard.cameraList(), cameras, "Camera %1"}};
        for (const auto& [list, count, description] : lists) {
            // One entry more than the devices, for "None" at index 0.
            QCOMPARE(list->count(), count + 1);
            QCOMPARE(list->itemText(0), QStringLiteral("None"));
            for (int i = 1; i <= count; ++i) QCOMPARE(list->itemText(i), description.arg(i));
            QCOMPARE(list->isEnabled(), count > 0);
            QCOMPARE(list->currentIndex(), count > 0 ? 1 : 0);
        }
    }

    // Rows choose list indices on the devices page, 0 being "None"; the expected pages start at
    // the devices page, where openAndChoose leaves the wizard.
    void pagesAreSkippedWithoutTheirDevice_data() {
        QTest::addColumn<int>("microphone");
        QTest::addColumn<int>("speaker");
        QTest::addColumn<int>("camera");
        QTest::addColumn<Pages>("forward");
        using W = TuningWizard;
        QTest::newRow("every device")
            << 1 << 1 << 1
            << Pages{W::DevicesPage, W::SpeakersPage, W::MicrophonePage, W::CameraPage, W::FinishPage};
        QTest::newRow("the second of each")
            << 2 << 2 << 1
            << Pages{W::DevicesPage, W::SpeakersPage, W::MicrophonePage, W::CameraPage, W::FinishPage};
        QTest::newRow("no camera") << 1 << 1 << 0
                                   << Pages{W::DevicesPage, W::SpeakersPage, W::MicrophonePage,
                                            W::FinishPage};
        QTest::newRow("only speakers")
            << 0 << 1 << 0 << Pages{W::DevicesPage, W::SpeakersPage, W::FinishPage};
        QTest::newRow("only a microphone")
            << 1 << 0 << 0 << Pages{W::DevicesPage, W::MicrophonePage, W::FinishPage};
        QTest::newRow("only a camera") << 0 << 0 << 1 << Pages{W::DevicesPage, W::CameraPage, W::FinishPage};
        QTest::newRow("speakers and camera")
            << 0 << 1 << 1 << Pages{W::DevicesPage, W::SpeakersPage, W::CameraPage, W::FinishPage};
        QTest::newRow("nothing") << 0 << 0 << 0 << Pages{W::DevicesPage, W::FinishPage};
    }

    // Going back runs over the same pages in reverse and ends on the welcome page, where Back is
    // disabled and Next reads "Next >".
    void pagesAreSkippedWithoutTheirDevice() {
        QFETCH(int, microphone);
        QFETCH(int, speaker);
        QFETCH(int, camera);
        QFETCH(Pages, forward);
        WizardFixture fixture;
        TuningWizard& wizard = fixture.openAndChoose(microphone, speaker, camera);
        QCOMPARE(fixture.forwardToTheEnd(), forward);
        QVERIFY(wizard.button(QWizard::FinishButton)->isVisible());
        QCOMPARE(wizard.button(QWizard::FinishButton)->text(), QStringLiteral("Finish"));

        Pages backward = forward;
        std::reverse(backward.begin(), backward.end());
        // The welcome page precedes the devices page but is not in the forward list, which starts
        // after openAndChoose's first Next.
        backward << TuningWizard::WelcomePage;
        QCOMPARE(fixture.backToTheStart(), backward);
        QVERIFY(!wizard.button(QWizard::BackButton)->isEnabled());
        QVERIFY(wizard.button(QWizard::NextButton)->isVisible());
        QCOMPARE(wizard.button(QWizard::NextButton)->text(), QStringLiteral("Next >"));
    }

    void aKindWithoutDevicesIsSkippedBothWays_data() {
        QTest::addColumn<int>("microphones");
        QTest::addColumn<int>("speakers");
        QTest::addColumn<int>("cameras");
        QTest::addColumn<Pages>("forward");
        using W = TuningWizard;
        QTest::newRow("no camera") << 2 << 2 << 0
                                   << Pages{W::WelcomePage, W::DevicesPage, W::SpeakersPage,
                                            W::MicrophonePage, W::FinishPage};
        QTest::newRow("no microphone")
            << 0 << 2 << 1
            << Pages{W::WelcomePage, W::DevicesPage, W::SpeakersPage, W::CameraPage, W::FinishPage};
        QTest::newRow("no speakers") << 2 << 0 << 1
                                     << Pages{W::WelcomePage, W::DevicesPage, W::MicrophonePage,
                                              W::CameraPage, W::FinishPage};
    }

    // Without devices of a kind the list stays on "None", so its page is skipped without any
    // choice being made; the paths start on the welcome page because only open() is called.
    void aKindWithoutDevicesIsSkippedBothWays() {
        QFETCH(int, microphones);
        QFETCH(int, speakers);
        QFETCH(int, cameras);
        QFETCH(Pages, forward);
        WizardFixture fixture;
        fixture.devices.microphoneCount = microphones;
        fixture.devices.speakerCount = speakers;
        fixture.devices.cameraCount = cameras;
        fixture.open();
        QCOMPARE(fixture.forwardToTheEnd(), forward);
        Pages backward = forward;
        std::reverse(backward.begin(), backward.end());
        QCOMPARE(fixture.backToTheStart(), backward);
    }

    // Finishing with nothing chosen is allowed, but the last page does not call that ready.
    void theLastPageSaysWhenNoDeviceIsChosen_data() {
        QTest::addColumn<int>("microphone");
        QTest::addColumn<QString>("said");
        QTest::newRow("none chosen") << 0 << QStringLiteral("No microphone, speakers or camera is chosen");
        QTest::newRow("a microphone") << 1 << QStringLiteral("Click Finish to use these devices");
    }
    // Only the microphone choice varies; speakers and camera are "None".
    void theLastPageSaysWhenNoDeviceIsChosen() {
        QFETCH(int, microphone);
        QFETCH(QString, said);
        WizardFixture fixture;
        fixture.openAndChoose(microphone, 0, 0);
        fixture.forwardToTheEnd();
        QCOMPARE(fixture.wizard->currentId(), int(TuningWizard::FinishPage));
        // Takes the first label of the finish page as its text.
        const auto* text = fixture.wizard->currentPage()->findChild<QLabel*>();
        QVERIFY2(text->text().startsWith(said), qPrintable(text->text()));
    }

    // The microphone page opens the microphone and a speaker, while the speakers page opens
    // nothing until its test button is clicked; the four steps run from the devices page to the
    // finish page and back.
    void devicesAreOpenOnlyWhileTheirPageShows() {
        WizardFixture fixture;
        TuningWizard& wizard = fixture.openAndChoose(1, 1, 1);
        const QList<int> none{0, 0, 0};
        const std::map<int, QList<int>> openOnPage = {{TuningWizard::DevicesPage, none},
                                                      {TuningWizard::SpeakersPage, none},
                                                      {TuningWizard::MicrophonePage, {1, 1, 0}},
                                                      {TuningWizard::CameraPage, {0, 0, 1}},
                                                      {TuningWizard::FinishPage, none}};
        QCOMPARE(fixture.devices.openCounts(), none);
        for (int step = 0; step < 4; ++step) {
            fixture.next();
            QCOMPARE(fixture.devices.openCounts(), openOnPage.at(wizard.currentId()));
        }
        for (int step = 0; step < 4; ++step) {
            fixture.back();
            QCOMPARE(fixture.devices.openCounts(), openOnPage.at(wizard.currentId()));
        }
        fixture.goTo(TuningWizard::MicrophonePage);
        QCOMPARE(fixture.devices.openCounts(), (QList<int>{1, 1, 0}));
        // Rejecting from the microphone page must close both open devices and hide the wizard.
        wizard.reject();
        QCOMPARE(fixture.devices.openCounts(), none);
        QVERIFY(!wizard.isVisible());
    }

    void theSpeakersLoopTheTestSoundAtTheirVolume_data() {
        QTest::addColumn<int>("volume");
        QTest::newRow("full") << kFull;
        QTest::newRow("half") << kFull / 2;
        QTest::newRow("silent") << 0;
    }

    // The second speaker is chosen so that what is played is checked on "spk-2".
    void theSpeakersLoopTheTestSoundAtTheirVolume() {
        QFETCH(int, volume);
        WizardFixture fixture;
        TuningWizard& wizard = fixture.openAndChoose(1, 2, 1);
        fixture.next();
        QCOMPARE(wizard.currentId(), int(TuningWizard::SpeakersPage));
        // Set before the test starts, so the first sample played already carries this volume.
        wizard.speakerVolume()->setValue(volume);
        QVERIFY(fixture.devices.openSpeakers.empty());

        QCOMPARE(wizard.testSpeakersButton()->text(), QStringLiteral("Click to test Speakers"));
        wizard.testSpeakersButton()->click();
        QVERIFY(wizard.testSpeakersButton()->isChecked());
        QCOMPARE(wizard.testSpeakersButton()->text(), QStringLiteral("Click to stop the sound"));
        QCOMPARE(fixture.devices.openSpeakers.size(), std::size_t(1));
        const LoopedSound loop = LoopedSound::fromWave(testSound());
        const std::vector<std::int16_t>& sound = loop.samples();
        QVERIFY(sound.size() > 4000);
        // Waits for one full pass plus 400 samples, so the check below also covers the wrap from
        // the last sample back to the first. Playback runs in real time, hence the 10 s limit.
        QTRY_VERIFY_WITH_TIMEOUT(played(fixture.devices, "spk-2").size() > sound.size() + 400, 10000);
        const std::vector<std::int16_t> heard = played(fixture.devices, "spk-2");
        const float factor = TuningChoice::streamVolume(volume);
        for (std::size_t i = 0; i < sound.size() + 400; ++i) {
            // Each played sample must be the sound's sample scaled by the stream factor and
            // rounded; at volume 0 every sample must be 0.
            const auto expected = std::int16_t(std::lround(factor * sound[i % sound.size()]));
            QVERIFY2(heard[i] == expected, qPrintable(QStringLiteral("sample %1").arg(i)));
        }

        // Clicking again stops the sound and closes the speaker, not just mutes it.
        wizard.testSpeakersButton()->click();
        QVERIFY(!wizard.testSpeakersButton()->isChecked());
        QCOMPARE(wizard.testSpeakersButton()->text(), QStringLiteral("Click to test Speakers"));
        QVERIFY(fixture.devices.openSpeakers.empty());
    }

    // Leaving the speakers page closes the playing speaker; coming back shows the button
    // unchecked, so the sound does not restart on its own.
    void theTestSoundStopsWhenThePageChanges() {
        WizardFixture fixture;
        TuningWizard& wizard = fixture.openAndChoose(1, 1, 1);
        fixture.next();
        wizard.testSpeakersButton()->click();
        QCOMPARE(fixture.devices.openSpeakers.size(), std::size_t(1));
        fixture.back();
        QVERIFY(fixture.devices.openSpeakers.empty());
        fixture.next();
        QVERIFY(!wizard.testSpeakersButton()->isChecked());
        QCOMPARE(wizard.testSpeakersButton()->text(), QStringLiteral("Click to test Speakers"));
        QVERIFY(fixture.devices.openSpeakers.empty());
    }

    void theMicrophoneIsHeardAndMovesTheMeter_data() {
        QTest::addColumn<int>("microphone");
        QTest::addColumn<int>("volume");
        QTest::addColumn<int>("litSegments");
        // The tone's largest sample over a frame lies within 2 % of its amplitude.
        QTest::newRow("first microphone") << 1 << kFull << 6;
        QTest::newRow("second microphone") << 2 << kFull << 20;
        QTest::newRow("first at half volume") << 1 << kFull / 2 << 3;
        QTest::newRow("second at half volume") << 2 << kFull / 2 << 10;
    }

    // The microphone is played to the chosen second speaker, and its level drives the meter.
    void theMicrophoneIsHeardAndMovesTheMeter() {
        QFETCH(int, microphone);
        QFETCH(int, volume);
        QFETCH(int, litSegments);
        WizardFixture fixture;
        TuningWizard& wizard = fixture.openAndChoose(microphone, 2, 0);
        // Set on the devices page before the microphone opens, so the first frame already uses
        // this volume.
        wizard.microphoneVolume()->setValue(volume);
        fixture.goTo(TuningWizard::MicrophonePage);
        QCOMPARE(wizard.currentId(), int(TuningWizard::MicrophonePage));
        // The meter starts unlit on arriving and lights only once frames arrive.
        QCOMPARE(wizard.levelMeter()->litSegments(), 0);
        QTRY_COMPARE(wizard.levelMeter()->litSegments(), litSegments);

        const double amplitude =
            kMicrophoneAmplitudes[std::size_t(microphone - 1)] * TuningChoice::streamVolume(volume);
        // Waits until the speaker has played close to the microphone's scaled amplitude; the upper
        // bound below allows one unit for rounding.
        QTRY_VERIFY_WITH_TIMEOUT(peak(played(fixture.devices, "spk-2")) > 0.95 * amplitude, 10000);
        QVERIFY(peak(played(fixture.devices, "spk-2")) <= amplitude + 1);
        // Only the chosen speaker is opened; "spk-1" never is.
        QVERIFY(fixture.devices.openSpeakers.count("spk-1") == 0);
    }

    // With no speakers the microphone still opens alone; at the default full volume the 20000 tone
    // of "mic-2" lights 20 segments.
    void theMicrophoneWithoutSpeakersStillMovesTheMeter() {
        WizardFixture fixture;
        TuningWizard& wizard = fixture.openAndChoose(2, 0, 0);
        fixture.next();
        QCOMPARE(wizard.currentId(), int(TuningWizard::MicrophonePage));
        QCOMPARE(fixture.devices.openCounts(), (QList<int>{1, 0, 0}));
        QTRY_COMPARE(wizard.levelMeter()->litSegments(), 20);
    }

    // The feedback warning is looked for in the page's labels by one word.
    void theMicrophonePageWarnsOfFeedback() {
        WizardFixture fixture;
        TuningWizard& wizard = fixture.open();
        const auto labels = wizard.page(TuningWizard::MicrophonePage)->findChildren<QLabel*>();
        QVERIFY(std::any_of(labels.begin(), labels.end(), [](const QLabel* label) {
            return label->text().contains(QStringLiteral("headphones"));
        }));
    }

    // The preview matches the size CountedCamera accepts, and it is dark until the first picture
    // arrives.
    void theCameraPreviewShowsPictures() {
        WizardFixture fixture;
        TuningWizard& wizard = fixture.openAndChoose(0, 0, 1);
        fixture.next();
        QCOMPARE(wizard.currentId(), int(TuningWizard::CameraPage));
        QCOMPARE(wizard.cameraNotice()->text(),
                 QStringLiteral("Adjust your camera so that the image below is what you want."));
        QCOMPARE(wizard.cameraPreview()->size(), QSize(160, 120));
        QVERIFY(!hasColour(wizard.cameraPreview()->grab().toImage()));
        QTRY_VERIFY(hasColour(wizard.cameraPreview()->grab().toImage()));

        fixture.next();
        // Finishing after a working preview stores the camera's id.
        wizard.button(QWizard::FinishButton)->click();
        QCOMPARE(storedText(fixture.file(), "CAMDRIVER"), QStringLiteral("cam-1"));
    }

    void aFailingCameraSaysSoAndIsNotStored_data() {
        QTest::addColumn<CameraFault>("fault");
        QTest::newRow("fails to start") << CameraFault::AtStart;
        QTest::newRow("fails after starting") << CameraFault::AfterStart;
    }

    // Both kinds of fault show the same notice, keep the preview dark and store an empty camera
    // id, while the other choices are still stored.
    void aFailingCameraSaysSoAndIsNotStored() {
        QFETCH(CameraFault, fault);
        WizardFixture fixture;
        fixture.devices.cameraFault = fault;
        TuningWizard& wizard = fixture.openAndChoose(1, 1, 1);
        fixture.goTo(TuningWizard::CameraPage);
        const QString noCamera = QStringLiteral(
            "The camera you selected is not working properly, or may be in use by another program. Please "
            "click "
            "Back to try again, or to select a different camera.");
        // QTRY_ because the AfterStart failure comes 50 ms after the page shows.
        QTRY_COMPARE(wizard.cameraNotice()->text(), noCamera);
        QVERIFY(!hasColour(wizard.cameraPreview()->grab().toImage()));
        fixture.next();
        wizard.button(QWizard::FinishButton)->click();
        // An empty text, not kNoRow: the row is written, with no camera in it.
        QCOMPARE(storedText(fixture.file(), "CAMDRIVER"), QString());
        QCOMPARE(storedText(fixture.file(), "DSTMIC"), QStringLiteral("mic-1"));
    }

    // A camera that failed on one visit is stored once a later visit works: each visit makes a new
    // camera through the factory, which reads the fault changed here.
    void aCameraThatWorksOnTheNextVisitIsStored() {
        WizardFixture fixture;
        fixture.devices.cameraFault = CameraFault::AtStart;
        TuningWizard& wizard = fixture.openAndChoose(0, 0, 1);
        fixture.next();
        QVERIFY(wizard.cameraNotice()->text().startsWith(QStringLiteral("The camera you selected")));
        fixture.devices.cameraFault = CameraFault::None;
        fixture.back();
        fixture.next();
        QVERIFY(wizard.cameraNotice()->text().startsWith(QStringLiteral("Adjust your camera")));
        fixture.next();
        wizard.button(QWizard::FinishButton)->click();
        QCOMPARE(storedText(fixture.file(), "CAMDRIVER"), QStringLiteral("cam-1"));
    }

    void finishStoresTheChoice_data() {
        QTest::addColumn<int>("microphone");
        QTest::addColumn<int>("speaker");
        QTest::addColumn<int>("camera");
        QTest::addColumn<int>("microphoneVolume");
        QTest::addColumn<int>("speakerVolume");
        QTest::addColumn<QStringList>("stored");  // DSTMIC, DSTSPK, CNTMIC, CNTSPK, CAMDRIVER
        QTest::newRow("every device")
            << 1 << 1 << 1 << 30000 << 12000 << QStringList{"mic-1", "spk-1", "30000", "12000", "cam-1"};
        QTest::newRow("the second ones")
            << 2 << 2 << 1 << kFull << 0 << QStringList{"mic-2", "spk-2", "65535", "0", "cam-1"};
        QTest::newRow("only speakers")
            << 0 << 1 << 0 << 100 << 6000 << QStringList{"", "spk-1", "100", "6000", ""};
        QTest::newRow("nothing") << 0 << 0 << 0 << kFull << kFull
                                 << QStringList{"", "", "65535", "65535", ""};
    }

    // Finishing stores each device id and each volume as decimal text, and a new wizard reads them
    // back as its starting state.
    void finishStoresTheChoice() {
        QFETCH(int, microphone);
        QFETCH(int, speaker);
        QFETCH(int, camera);
        QFETCH(int, microphoneVolume);
        QFETCH(int, speakerVolume);
        QFETCH(QStringList, stored);
        WizardFixture fixture;
        QVERIFY(fixture.opened);
        TuningWizard& wizard = fixture.openAndChoose(microphone, speaker, camera);
        wizard.microphoneVolume()->setValue(microphoneVolume);
        wizard.speakerVolume()->setValue(speakerVolume);
        fixture.forwardToTheEnd();
        wizard.button(QWizard::FinishButton)->click();
        // Finish accepts the dialog.
        QCOMPARE(wizard.result(), int(QDialog::Accepted));

        const char* keys[] = {"DSTMIC", "DSTSPK", "CNTMIC", "CNTSPK", "CAMDRIVER"};
        // Keys in the order of the stored column: DSTMIC, DSTSPK, CNTMIC, CNTSPK, CAMDRIVER.
        for (int i = 0; i < 5; ++i) QCOMPARE(storedText(fixture.file(), keys[i]), stored[i]);

        // The next wizard starts from what is stored.
        TuningWizard& again = fixture.open();
        // "None" is not told from nothing stored: the first device is offered again.
        const auto offered = [](const QString& id, const char* first) {
            // For example an empty stored microphone gives "mic-1" back, since that device is
            // preselected as with nothing stored.
            return id.isEmpty() ? QByteArray(first) : id.toUtf8();
        };
        QCOMPARE(again.microphoneList()->currentData().toByteArray(), offered(stored[0], "mic-1"));
        QCOMPARE(again.speakerList()->currentData().toByteArray(), offered(stored[1], "spk-1"));
        QCOMPARE(again.cameraList()->currentData().toByteArray(), offered(stored[4], "cam-1"));
        QCOMPARE(again.microphoneVolume()->value(), microphoneVolume);
        QCOMPARE(again.speakerVolume()->value(), speakerVolume);
    }

    void cancelStoresNothing_data() {
        QTest::addColumn<bool>("storedBefore");
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel, nothing stored before") << false << "cancel";
        QTest::newRow("Cancel, a choice stored before") << true << "cancel";
        QTest::newRow("Escape on the last page") << true << "escape";
        QTest::newRow("window closed") << true << "close";
    }

    // Leaving by Cancel, Escape or closing the window rejects the dialog and leaves the stored
    // choice exactly as before, volumes included, although they were changed.
    void cancelStoresNothing() {
        QFETCH(bool, storedBefore);
        QFETCH(QString, how);
        WizardFixture fixture;
        QVERIFY(fixture.opened);
        const TuningChoice before{"mic-2", "spk-2", "cam-1", 1000, 2000};
        // Written through the fixture's own store before the wizard opens, so the wizard starts
        // from it.
        if (storedBefore) before.save(fixture.store);
        TuningWizard& wizard = fixture.openAndChoose(1, 1, 0);
        wizard.microphoneVolume()->setValue(40000);
        wizard.speakerVolume()->setValue(50000);
        fixture.forwardToTheEnd();
        if (how == "cancel") wizard.button(QWizard::CancelButton)->click();
        if (how == "escape") QTest::keyClick(&wizard, Qt::Key_Escape);
        if (how == "close") wizard.close();
        QVERIFY(!wizard.isVisible());
        QCOMPARE(wizard.result(), int(QDialog::Rejected));
        // A default TuningChoice when nothing was stored before.
        QCOMPARE(storedChoice(fixture.file()), storedBefore ? before : TuningChoice{});
        if (!storedBefore) {
            // Reading the options stores their defaults; nothing more.
            for (const char* key : {"DSTMIC", "DSTSPK", "CAMDRIVER"})
                QVERIFY(storedText(fixture.file(), key).isEmpty());
            for (const char* key : {"CNTMIC", "CNTSPK"})
                QCOMPARE(storedText(fixture.file(), key), QStringLiteral("65535"));
        }
    }

    void runAnswersHowTheWizardEnded_data() {
        QTest::addColumn<bool>("finish");
        QTest::addColumn<TuningWizard::Result>("result");
        QTest::newRow("finished") << true << TuningWizard::Result::Accepted;
        QTest::newRow("cancelled") << false << TuningWizard::Result::Rejected;
    }

    // run blocks until the wizard closes, so the steps are queued on a zero-delay timer that fires
    // inside run's event loop.
    void runAnswersHowTheWizardEnded() {
        QFETCH(bool, finish);
        QFETCH(TuningWizard::Result, result);
        WizardFixture fixture;
        QTimer::singleShot(0, this, [finish] {
            // Returns early if no wizard is showing, in which case run's result shows the failure.
            TuningWizard* open = openWizard();
            if (!open) return;
            while (open->button(QWizard::NextButton)->isVisible()) open->next();
            open->button(finish ? QWizard::FinishButton : QWizard::CancelButton)->click();
        });
        // Finishing with the preselected first devices stores "spk-1"; cancelling leaves the key
        // empty.
        QCOMPARE(TuningWizard::run(nullptr, fixture.store, fixture.devices.devices()), result);
        QCOMPARE(storedText(fixture.file(), "DSTSPK"), finish ? QStringLiteral("spk-1") : QString());
        // No wizard may still be visible once run has returned.
        QVERIFY(!openWizard());
    }

    // While one wizard is open, a second run returns Refused and brings the open one back from
    // minimised and active, still on its page, without opening another.
    void aSecondWizardIsRefusedAndTheOpenOneComesToTheFront() {
        WizardFixture fixture;
        auto second = TuningWizard::Result::Accepted;
        bool frontAfterRefusal = false;
        QTimer::singleShot(0, this, [&] {
            TuningWizard* open = openWizard();
            if (!open) return;
            // Moves to the devices page, so the check below can tell the same wizard stayed on its
            // page.
            open->next();
            open->setWindowState(Qt::WindowMinimized);
            // A second wizard, if one wrongly opened, is closed again so that the test goes on.
            QTimer::singleShot(200, this, [open] {
                for (TuningWizard* wizard : wizards())
                    if (wizard != open) wizard->reject();
            });
            // Runs inside the first wizard's event loop, so a refusal must return at once.
            second = TuningWizard::run(nullptr, fixture.store, fixture.devices.devices());
            frontAfterRefusal = !open->isMinimized() && open->isVisible() &&
                                QTest::qWaitForWindowActive(open) &&
                                open->currentId() == TuningWizard::DevicesPage && openWizards() == 1;
            // Closes the first wizard, so the outer run returns Rejected.
            open->reject();
        });
        QCOMPARE(TuningWizard::run(nullptr, fixture.store, fixture.devices.devices()),
                 TuningWizard::Result::Rejected);
        QCOMPARE(second, TuningWizard::Result::Refused);
        QVERIFY(frontAfterRefusal);

        // After the first wizard has closed, a new run opens a wizard again, so the refusal lasts
        // only while one is open.
        QTimer::singleShot(0, this, [] {
            if (TuningWizard* open = openWizard()) open->reject();
        });
        QCOMPARE(TuningWizard::run(nullptr, fixture.store, fixture.devices.devices()),
                 TuningWizard::Result::Rejected);
    }

    // Triggering the tools menu action opens the wizard, which is captured and rejected from
    // inside its own event loop; no information message is shown.
    void theToolsMenuOpensTheWizard() {
        test::Fixture f;
        ClientMainWindow window(f.session, f.prompter, f.sounds);
        QString shown;
        QTimer::singleShot(0, this, [&] {
            if (TuningWizard* open = openWizard()) {
                shown = open->windowTitle();
                open->reject();
            }
        });
        window.action("s_wizard")->trigger();
        QCOMPARE(shown, QStringLiteral("Audio and Video Tuning Wizard"));
        QCOMPARE(f.prompter.informations, QStringList());
    }

    void everyTextIsTranslated_data() {
        QTest::addColumn<TranslationTable::Language>("language");
        QTest::newRow("English") << TranslationTable::English;
        QTest::newRow("Simplified Chinese") << TranslationTable::SimplifiedChinese;
        QTest::newRow("Traditional Chinese") << TranslationTable::TraditionalChinese;
    }

    // The language is set only while the wizard is built and is reset to English before texts are
    // gathered, so texts shown later in the run must still be in the chosen language.
    void everyTextIsTranslated() {
        QFETCH(TranslationTable::Language, language);
        TranslationTable::setProgramLanguage(language);
        WizardFixture fixture;
        // A failing camera makes the camera page show its failure notice, so that text is checked
        // as well.
        fixture.devices.cameraFault = CameraFault::AtStart;
        TuningWizard& wizard = fixture.openAndChoose(1, 1, 1);
        TranslationTable::setProgramLanguage(TranslationTable::English);
        QStringList texts{wizard.windowTitle(), wizard.cameraList()->itemText(0)};
        fixture.next();
        // Clicking changes the button to its stop text, which is collected; leaving the page
        // resets it, and the reset text is collected at the end.
        wizard.testSpeakersButton()->click();
        texts << wizard.testSpeakersButton()->text();
        fixture.goTo(TuningWizard::CameraPage);
        for (const int id : wizard.pageIds()) texts << wizard.page(id)->title();
        for (const int id : wizard.pageIds()) {
            for (const QLabel* label : wizard.page(id)->findChildren<QLabel*>()) {
                // Labels showing a picture, and the preview, carry no text to check.
                if (label->pixmap().isNull() && label != wizard.cameraPreview()) texts << label->text();
            }
        }
        for (const auto button :
             {QWizard::BackButton, QWizard::NextButton, QWizard::FinishButton, QWizard::CancelButton})
            texts << wizard.buttonText(button);
        texts << wizard.testSpeakersButton()->text();
        for (const QString& text : texts) {
            // A text starting with "s_" counts as an untranslated key.
            QVERIFY2(!text.isEmpty() && !text.startsWith(QStringLiteral("s_")), qPrintable(text));
            if (language != TranslationTable::English) QVERIFY2(hasHanCharacters(text), qPrintable(text));
        }
        if (language == TranslationTable::English)
            QCOMPARE(wizard.windowTitle(), QStringLiteral("Audio and Video Tuning Wizard"));
    }

    void theMeterLightsOneSegmentPerStep_data() {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("lit");
        QTest::newRow("silence") << 0 << 0;
        QTest::newRow("the least sound") << 1 << 1;
        QTest::newRow("one step") << 1024 << 1;
        QTest::newRow("just above one step") << 1025 << 2;
        QTest::newRow("last green") << 19 * 1024 << 19;
        QTest::newRow("first yellow") << 19 * 1024 + 1 << 20;
        QTest::newRow("first red") << 26 * 1024 + 1 << 27;
        QTest::newRow("loudest") << 32768 << 32;
    }

    // One segment per 1024 of level, rounded up: 1024 lights 1 and 1025 lights 2. Segments are 8
    // pixels wide, green for 0–18, yellow for 19–25 and red for 26–31, and unlit ones are white.
    void theMeterLightsOneSegmentPerStep() {
        QFETCH(int, level);
        QFETCH(int, lit);
        LevelMeter meter;
        meter.setLevel(level);
        QCOMPARE(meter.litSegments(), lit);
        const QImage image = meter.grab().toImage();
        const std::pair<int, QColor> segments[] = {{0, Qt::green},   {18, Qt::green}, {19, Qt::yellow},
                                                   {25, Qt::yellow}, {26, Qt::red},   {31, Qt::red}};
        for (const auto& [segment, colour] : segments) {
            // The middle of each segment: segment 19 is sampled at x = 19 × 8 + 4 = 156.
            const QColor shown = image.pixelColor(segment * 8 + 4, image.height() / 2);
            QCOMPARE(shown, segment < lit ? colour : QColor(Qt::white));
        }
    }

    // Levels that leave the lit count unchanged must not repaint the meter.
    void theMeterRepaintsOnlyWhenASegmentChanges() {
        LevelMeter meter;
        int paints = 0;
        PaintCounter counter(paints);
        meter.installEventFilter(&counter);
        meter.show();
        QVERIFY(QTest::qWaitForWindowExposed(&meter));
        // The first paint on showing is waited for and then ignored.
        QTRY_VERIFY(paints > 0);
        paints = 0;
        meter.setLevel(100);
        QTRY_COMPARE(paints, 1);
        // 500, 1000, 1024 and 3 all light one segment, as 100 does, so none of them may repaint.
        for (const int level : {500, 1000, 1024, 3}) meter.setLevel(level);
        // Gives any queued repaint time to happen before the count is checked.
        QTest::qWait(100);
        QCOMPARE(paints, 1);
        meter.setLevel(1025);
        QTRY_COMPARE(paints, 2);
        QCOMPARE(meter.litSegments(), 2);
    }

    void waveFilesBecomeSpeech_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("speechSamples");  // without the pause
        QTest::addColumn<int>("peak");           // within 3 %
        QTest::addColumn<int>("signChanges");    // of a 400 Hz tone over the first 4000 samples
        QTest::newRow("8 kHz mono") << wave({.rate = 8000, .samples = sine(400, 10000, 8000, 8000)}) << 8000
                                    << 10000 << 400;
        QTest::newRow("22.05 kHz mono")
            << wave({.rate = 22050, .samples = sine(400, 10000, 22050, 22050)}) << 8000 << 10000 << 400;
        std::vector<std::int16_t> stereo;
        for (const std::int16_t sample : sine(400, 20000, 44100, 44100))
            stereo.insert(stereo.end(), {sample, std::int16_t(0)});
        QTest::newRow("44.1 kHz stereo, the tone in one channel")
            << wave({.channels = 2, .rate = 44100, .samples = stereo}) << 8000 << 10000 << 400;
        QTest::newRow("a chunk of odd length first")
            << wave({.rate = 8000, .samples = sine(400, 10000, 8000, 4000), .oddChunkFirst = true}) << 4000
            << 10000 << 400;
        QTest::newRow("the test sound") << testSound() << 4800 << 11468 << -1;
    }

    // Each file is converted to speech samples followed by a pause of kSpeechRate / 10 silent
    // samples. Every row turns one second of tone into 8000 samples, whatever the file's rate, and
    // the stereo row expects 10000 from a 20000 tone in one channel, half its size.
    void waveFilesBecomeSpeech() {
        QFETCH(QByteArray, file);
        QFETCH(int, speechSamples);
        QFETCH(int, peak);
        QFETCH(int, signChanges);
        LoopedSound sound = LoopedSound::fromWave(file);
        const std::vector<std::int16_t> pass = sound.samples();
        QCOMPARE(int(pass.size()), speechSamples + kSpeechRate / 10);
        QVERIFY2(std::abs(::peak(pass) - peak) <= peak * 3 / 100, qPrintable(QString::number(::peak(pass))));
        // Everything after the speech, that is the pause, must be silent.
        QCOMPARE(::peak(pass, std::size_t(speechSamples)), 0);
        // A row with -1 skips the sign-change check.
        if (signChanges >= 0) QVERIFY(std::abs(::signChanges(pass, 4000) - signChanges) <= 2);

        // Played over and over from the start.
        std::vector<std::int16_t> heard;
        // fill hands out a whole frame at a time; the loop stops once two passes and one more
        // frame are heard, so playback wraps back to sample 0 across frame boundaries.
        std::array<std::int16_t, kSpeechFrameSamples> frame{};
        while (heard.size() < 2 * pass.size() + kSpeechFrameSamples) {
            sound.fill(frame);
            heard.insert(heard.end(), frame.begin(), frame.end());
        }
        for (std::size_t i = 0; i < heard.size(); ++i) QCOMPARE(heard[i], pass[i % pass.size()]);
    }

    void brokenWaveFilesGiveNoSound_data() {
        QTest::addColumn<QByteArray>("file");
        // 800 samples of tone; each row spoils one field of an otherwise good file.
        const std::vector<std::int16_t> tone = sine(400, 10000, 8000, 800);
        const QByteArray good = wave({.samples = tone});
        QTest::newRow("empty") << QByteArray();
        // Only the four-byte tag changes; the rest of the file stays valid.
        QTest::newRow("not RIFF") << QByteArray("RIFX") + good.mid(4);
        QTest::newRow("not WAVE") << good.left(8) + "AVI " + good.mid(12);
        // Twelve bytes of RIFF header and eight of chunk header leave ten of the sixteen format
        // bytes, so the cut falls inside the format chunk.
        QTest::newRow("cut in the header") << good.left(30);
        QTest::newRow("data longer than the file") << wave({.samples = tone, .extraDataLength = 2});
        QTest::newRow("8-bit samples") << wave({.bits = 8, .samples = tone});
        QTest::newRow("floating point") << wave({.format = 3, .samples = tone});
        QTest::newRow("no channels") << wave({.channels = 0, .samples = tone});
        QTest::newRow("no rate") << wave({.rate = 0, .samples = tone});
        QTest::newRow("data before the format") << wave({.samples = tone, .dataBeforeFormat = true});
        QTest::newRow("no samples") << wave({});
    }

    // A file that cannot be read gives an empty sound, and filling from it must write silence.
    void brokenWaveFilesGiveNoSound() {
        QFETCH(QByteArray, file);
        LoopedSound sound = LoopedSound::fromWave(file);
        QVERIFY(sound.isEmpty());
        std::array<std::int16_t, kSpeechFrameSamples> frame;
        // Set to 7 first, so a fill that left the frame untouched would fail.
        frame.fill(7);
        sound.fill(frame);
        QVERIFY(std::all_of(frame.begin(), frame.end(), [](std::int16_t sample) { return sample == 0; }));
    }

    // After six frames are pushed, the pulls give frames 3 to 6 and then silence: the buffer keeps
    // only the four latest frames and pulls zeros once it is empty.
    void theLoopbackKeepsOnlyTheLatestFrames() {
        LoopbackBuffer buffer;
        std::array<std::int16_t, kSpeechFrameSamples> frame{};
        for (std::int16_t number = 1; number <= 6; ++number) {
            frame.fill(number);
            buffer.push(frame);
        }
        for (std::int16_t expected : {3, 4, 5, 6, 0, 0}) {
            // Set to -1 first, so a pull that wrote nothing would fail.
            frame.fill(-1);
            buffer.pull(frame);
            QVERIFY(std::all_of(frame.begin(), frame.end(),
                                [&](std::int16_t sample) { return sample == expected; }));
        }
    }

private:
    // Counts paint events on the watched widget.
    class PaintCounter : public QObject {
    public:
        explicit PaintCounter(int& paints) : m_paints(paints) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) ++m_paints;
            // Returning false still delivers the paint to the widget.
            return false;
        }

    private:
        int& m_paints;
    };

    // Top-level TuningWizard windows that are visible; hidden ones do not count.
    static QList<TuningWizard*> wizards() {
        QList<TuningWizard*> found;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* wizard = qobject_cast<TuningWizard*>(widget); wizard && wizard->isVisible())
                found << wizard;
        }
        return found;
    }
    // Null when no wizard is visible.
    static TuningWizard* openWizard() { return wizards().value(0); }
    static int openWizards() { return int(wizards().size()); }
};

// Creates the application object that the widgets need; the moc include is needed because the
// Q_OBJECT class is declared in this file.
QTEST_MAIN(TuningWizardTest)
#include "TuningWizardTest.moc"
