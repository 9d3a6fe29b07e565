#include "alarm/AlarmSound.h"

#include <QAudioDevice>
#include <QGuiApplication>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

namespace {

class QtAlarmSoundPlayer final : public AlarmSoundPlayer {
public:
    void PlayLooped(const std::string& path) override
    {
        effect_.stop();
        const QUrl url = QUrl::fromLocalFile(QString::fromStdString(path));
        if (effect_.source() != url)
            effect_.setSource(url);
        effect_.setLoopCount(QSoundEffect::Infinite);
        effect_.play();
    }
    void Stop() override { effect_.stop(); }

private:
    QSoundEffect effect_;
};

class NullAlarmSoundPlayer final : public AlarmSoundPlayer {
public:
    void PlayLooped(const std::string&) override {}
    void Stop() override {}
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
    Factory() = std::move(factory);
}
