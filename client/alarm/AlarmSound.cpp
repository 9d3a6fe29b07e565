/*
 * Plays alarm sounds in a loop, or stands in silently where there is no audio output.
 * CreateAlarmSoundPlayer chooses the player: one from a factory set earlier, a silent one for a
 * headless run or a machine without outputs, or else the Qt one. The choice is made at creation,
 * so an output that appears later does not change an existing player.
 */
#include "alarm/AlarmSound.h"

#include <QAudioDevice>
#include <QGuiApplication>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

#include <set>

#include "app/Log.h"

namespace {

// A sound that cannot play is said in the log once, not at every alarm.
class QtAlarmSoundPlayer final : public AlarmSoundPlayer {
public:
    QtAlarmSoundPlayer()
    {
        // Loading ends after setSource has returned, so errors arrive here. effect_ is a member
        // and the connection goes with it, so the captured this does not outlive the player.
        QObject::connect(&effect_, &QSoundEffect::statusChanged, [this] {
            if (effect_.status() != QSoundEffect::Error)
                return;
            const std::string path = effect_.source().toLocalFile().toStdString();
            if (failed_.insert(path).second)
                WriteLog(3, "Alarm sound: %s cannot be played; the alarm goes on without it.", path.c_str());
        });
    }
    void PlayLooped(const std::string& path) override
    {
        // Stopped before the check, so a file that cannot play still silences the sound before it.
        effect_.stop();
        // Asking again for a file that failed only repeats the failure.
        if (failed_.count(path))
            return;
        const QUrl url = QUrl::fromLocalFile(QString::fromStdString(path));
        if (effect_.source() != url)
            effect_.setSource(url);
        effect_.setLoopCount(QSoundEffect::Infinite);
        effect_.play();
    }
    void Stop() override { effect_.stop(); }

private:
    QSoundEffect effect_;
    std::set<std::string> failed_;
};

class NullAlarmSoundPlayer final : public AlarmSoundPlayer {
public:
    void PlayLooped(const std::string& path) override
    {
        if (said_)
            return;
        said_ = true;
        WriteLog(3, "Alarm sound: no audio output; %s and the other alarm sounds are not played.", path.c_str());
    }
    void Stop() override {}

private:
    bool said_ = false;
};

std::function<std::unique_ptr<AlarmSoundPlayer>()>& Factory()
{
    static std::function<std::unique_ptr<AlarmSoundPlayer>()> f;
    return f;
}

}  // namespace

std::unique_ptr<AlarmSoundPlayer> CreateAlarmSoundPlayer()
{
    if (Factory())
        return Factory()();
    const bool headless = QGuiApplication::platformName() == QLatin1String("offscreen");
    if (headless || QMediaDevices::audioOutputs().isEmpty())
        return std::make_unique<NullAlarmSoundPlayer>();
    return std::make_unique<QtAlarmSoundPlayer>();
}

void SetAlarmSoundFactory(std::function<std::unique_ptr<AlarmSoundPlayer>()> factory)
{
    // An empty function brings back the default choice, as CreateAlarmSoundPlayer tests for one.
    Factory() = std::move(factory);
}
