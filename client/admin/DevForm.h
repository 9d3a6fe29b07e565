// The device form's values and the rules that turn them into device records.
// Texts are GBK as the records hold them.
#pragma once

#include <string>
#include <vector>

#include "app/ConfigRecords.h"

// Entries of the device type combo.
enum DevTypeEntry : int {
    kTypeDvs = 0,
    kTypeIpc = 1,
    kTypeDecoder = 2,
    kTypePlatform = 3,
    kTypeNvr = 4,
    kTypeKdrNvr = 5,
};

struct DevForm {
    std::string group, name, address, videoPort, ptzPort, ptzAddr, login, password;
    int protocol = 1;  // protocol combo index = RtpOverRtsp
    int access = 0;    // access mode combo index = VisitMod
    int type = kTypeIpc;
    int stream = 0;    // 0 the sub stream
};

// The video-server channel labels' Resolution texts, channels 1..5.
extern const char* const kDvsChannelResolution[5];

// What the device receives as its password: the MD5 digest when the
// installer's "Number" value is set, else the text as typed.
std::string DevicePasswordOf(const std::string& typed);

// Decimal value of a form text; 0 for an empty text.
int FormNumber(const std::string& text);

// The device type combo entry that shows a record.
int TypeEntryOf(const DEV_INFO& dev);

// The first refusal of Add's field checks (0 when the form may be added).
UINT CheckAddFields(const DevForm& form);
// The text number of the label of the first field a refused form lacks (an
// address of 260 characters or more counts as lacking, for Add), or 0. Add
// needs the password; Modify keeps the stored one.
UINT MissingFieldLabel(const DevForm& form, bool forAdd);
// Add's duplicate test over g_lstDevInfo (and g_lstVssInfo for a platform
// server): true when the device already exists.
bool AddWouldDuplicate(const DevForm& form);

// The records Add makes of the form, without stream objects or
// registration: five channels for a video server, else one. Their DevId is
// the typed name, made free of every listed device's id.
std::vector<DEV_INFO> RecordsFromForm(const DevForm& form);

// The records Modify makes: the modified device's record with the form's
// values written over (run-time state cleared). An empty password keeps the
// stored one.
std::vector<DEV_INFO> ModifiedRecords(const DEV_INFO& shown, const DevForm& form);

// True when the form changes how the device is reached (anything but its
// name and group).
bool ConnectionChanged(const DEV_INFO& shown, const DevForm& form);

// Modify's duplicate test: a record of another device with the name, or with
// the address and both ports (recorders excepted).
bool ModifyWouldDuplicate(const DEV_INFO& shown, const DevForm& form);

// The record of another device whose files the form's device would share:
// one of the records Add (shown null) or Modify makes would be filed under
// that record's file name (a camera named "<recorder's id>-Channel-2"), or
// null. A platform server has no files: null.
const DEV_INFO* NameSharesFiles(const DevForm& form, const DEV_INFO* shown);
