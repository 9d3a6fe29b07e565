/*
 * A talk answer is parsed by the static ParseSpeakParam into a plain format, which OnNVRSpeakParam
 * uses to open a codec; OnNVRSpeakMediaData then feeds packets to that codec until
 * CloseNvrTalkDecoder drops it. The members that touch the codec take m_lock, so a packet meets
 * either the old codec or the new one, never one being replaced. Parsing touches no member and
 * needs no lock.
 */
#include "live/NvrTalkDecoder.h"

#include <tinyxml.h>

#include <cstdlib>
#include <new>

#include "app/Log.h"
#include "components/blocks/XmlBounds.h"
#include "live/AudioCodec.h"

NvrTalkDecoder::NvrTalkDecoder(platform::HWND owner) : m_hOwner(owner) {}

// Defined here because unique_ptr needs the complete CAudioCodec to delete it, and the header only
// declares that class.
NvrTalkDecoder::~NvrTalkDecoder() = default;

std::optional<TalkAudioFormat> NvrTalkDecoder::ParseSpeakParam(const std::string& text)
{
  // The limits are checked on the raw text, so a refused answer never reaches the XML parser.
  if (const std::string why = xmlbounds::Check(text, xmlbounds::kDeviceLimits); !why.empty()) {
    WriteLog(3, "OnNVRSpeakParam(): talk parameters refused (XML %s).", why.c_str());
    return std::nullopt;
  }
  TiXmlDocument doc;
  doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_UNKNOWN);
  const TiXmlElement* root = doc.RootElement();
  if (doc.Error() || !root) {
    WriteLog(6, "OnNVRSpeakParam(): xml parse failed. xml=%s", text.c_str());
    return std::nullopt;
  }

  TalkAudioFormat f;
  // Missing attributes leave f as it was: an answer with only Samplerate="16000" gives type 0,
  // rate 16000, 16 bits, 1 channel. With several elements, a later one overrides the numbers it
  // names.
  auto read = [&f](const TiXmlElement* r) {
    if (const char* codec = r->Attribute("AudioCodec"); codec && std::string(codec).find("AAC") != std::string::npos)
      f.type = 1;
    if (const char* v = r->Attribute("Samplerate"))
      f.rate = std::atoi(v);
    if (const char* v = r->Attribute("BitsPerSample"))
      f.bits = std::atoi(v);
    if (const char* v = r->Attribute("Channels"))
      f.channels = std::atoi(v);
  };
  // The device protocol's answer is the element itself; the wrapped form of
  // a message (MESSAGE_BODY / RA_START_RESPONSE) is read as well.
  if (std::string(root->Value()) == "RA_START_RESPONSE")
    read(root);
  for (const TiXmlElement* body = root->FirstChildElement("MESSAGE_BODY"); body;
       body = body->NextSiblingElement("MESSAGE_BODY")) {
    for (const TiXmlElement* r = body->FirstChildElement("RA_START_RESPONSE"); r;
         r = r->NextSiblingElement("RA_START_RESPONSE"))
      read(r);
  }
  // Well-formed XML without a matching element is not an error; it yields the defaults.
  return f;
}

int NvrTalkDecoder::OnNVRSpeakParam(long, const TalkAudioFormat& f)
{
  const int type = f.type, rate = f.rate, bits = f.bits, channels = f.channels;
  std::lock_guard<std::mutex> g(m_lock);
  // The running codec is destroyed before its successor is created, so two never exist at once,
  // and a failed allocation leaves null, which the packet path tests for.
  m_pAudioCodec.reset();
  m_pAudioCodec.reset(new (std::nothrow) CAudioCodec);
  if (!m_pAudioCodec) {
    WriteLog(6, "OnNVRSpeakParam(): new audiocodec failed.");
    return -3;
  }
  m_pAudioCodec->SetAudioType(type);
  m_pAudioCodec->SetSampleRate(rate);
  m_pAudioCodec->SetBitsPerSample(bits);
  m_pAudioCodec->SetChannels(channels);
  int ret = m_pAudioCodec->OpenDecoder(m_hOwner);
  if (ret != 0)
    WriteLog(6, "OnNVRSpeakParam(): m_pAudioCodec OpenDec failed.");
  else
    WriteLog(6,
             "OnNVRSpeakParam(): m_pAudioCodec OpenDec success. audio_type=%d, samplerate=%d, "
             "bitspersample=%d, channels=%d",
             type, rate, bits, channels);
  return ret;
}

int NvrTalkDecoder::OnNVRSpeakMediaData(long, const unsigned char* data, int len, long)
{
  std::lock_guard<std::mutex> g(m_lock);
  if (!m_pAudioCodec) {
    // One line per packet: debug only, else a talking device fills the disk.
    WriteLog(kLogDebug, "OnNVRSpeakMediaData(): m_pAudioCodec is null,but recv nvr speak media data.");
    return 0;
  }
  m_pAudioCodec->InputPacket(data, len);
  return 0;
}

int NvrTalkDecoder::CloseNvrTalkDecoder(int flag)
{
  std::lock_guard<std::mutex> g(m_lock);
  // Any other flag leaves the decoder running.
  if (flag == 0)
    m_pAudioCodec.reset();
  return 0;
}

bool NvrTalkDecoder::Settings(int& type, int& rate, int& bits, int& channels) const
{
  std::lock_guard<std::mutex> g(m_lock);
  if (!m_pAudioCodec)
    return false;
  type = m_pAudioCodec->AudioType();
  rate = m_pAudioCodec->SampleRate();
  bits = m_pAudioCodec->BitsPerSample();
  channels = m_pAudioCodec->Channels();
  return true;
}
