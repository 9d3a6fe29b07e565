// "Config/DevInfo.xml": the devices and channels with their alarm-linkage
// slots, the device groups and the alarm sound choice.
#pragma once

#include <functional>
#include <string>

class TiXmlElement;

// 0 read; -1 the file could not be loaded (the default document has then
// been written) or has no root element.
int LoadDevInfo();

// Rebuilds DevList, GroupList and AlarmAudio from the lists. The lists are
// copied under g_csConfig and the call returns; a worker seals the passwords
// and writes the file. Everything else the loaded file held is written back
// as it was read, without reading the file again. Of saves made in quick
// succession the last one's lists end on disk.
void SaveDevInfo();

// Waits until every save made so far is on disk (the exit path; a load).
void FlushDevInfoSave();

// Calls done on the UI thread once the saves made so far are written, with
// whether the last of them reached the disk. A page answers its operator
// from it, never before.
void AfterDevInfoSaved(std::function<void(bool)> done);

void ReadDevList(const TiXmlElement* section);
void ReadDevGroupList(const TiXmlElement* section);

extern const char kDefaultDevInfoText[];
