// "Config/DevInfo.xml": the devices and channels with their alarm-linkage
// slots, the device groups and the alarm sound choice.
#pragma once

#include <string>

class TiXmlElement;

// 0 read; -1 the file could not be loaded (the default document has then
// been written) or has no root element.
int LoadDevInfo();

// Rebuilds DevList, GroupList and AlarmAudio from the lists, walking them
// under g_csConfig.
void SaveDevInfo();

void ReadDevList(const TiXmlElement* section);
void ReadDevGroupList(const TiXmlElement* section);
// False when the device passwords could not be sealed (nothing may be saved).
bool WriteDevList(TiXmlElement* section);
void WriteDevGroupList(TiXmlElement* section);

extern const char kDefaultDevInfoText[];
