// Numbers of the texts the device management page shows.
#pragma once

#include "platform/WinTypes.h"

namespace devpage {

// Gives the device page's texts their numbers, so that the code names a text by constant and the
// page looks it up by value. The operations of DeviceAdmin return these values as their result,
// for success and refusal alike. A result of 0 means there is no text to show, so a constant here
// must not be 0. The values have gaps, for instance 588 is followed by 593, so a new constant
// needs its own explicit number.
constexpr UINT kStrDevMgmt = 560, kStrGroupConfig = 561, kStrGroupName = 562, kStrAdd = 563,
               kStrRemove = 564, kStrModify = 565, kStrConfigInfo = 566, kStrGroupName2 = 567,
               kStrDevName = 568, kStrProtocol = 569, kStrDevType = 570, kStrStream = 571,
               kStrDevIp = 572, kStrVideoPort = 573, kStrPtzPort = 574, kStrLoginName = 575,
               kStrPassword = 576, kStrNoHash = 577, kStrIpAddress = 578, kStrMask = 579,
               kStrGateway = 580, kStrModifyCamera = 581, kStrSearchCamera = 582, kStrBatchAdd = 583,
               kStrDevNumber = 584, kStrAll = 585, kStrInvert = 586, kStrStreamAll = 587,
               kStrStream1 = 588, kStrSerialNo = 593, kStrSubStream = 594;
// Results of the operations stand here beside prompts: AddGroup answers 595 for an empty name, 596
// for a name in use and 597 once the group is in the list. Callers compare and show the plain
// number, so changing a value changes the text the operator sees. Numeric order is not kept
// throughout the header: 39110 stands between 39209 and 39215, so search all of it before taking a
// number.
constexpr UINT kStrInputGroup = 595, kStrGroupExists = 596, kStrGroupAdded = 597,
               kStrMainStream = 598, kStrInputGroupToRemove = 599, kStrGroupRemoveAsk = 600,
               kStrGroupRemoved = 601, kStrGroupToRemoveMissing = 602, kStrSelectGroup = 603,
               kStrInputGroupName = 604, kStrGroupModified = 605, kStrGroupToModifyMissing = 606,
               kStrIncomplete = 607, kStrDevExists = 608, kStrDevAdded = 609, kStrDevRemoved = 610,
               kStrDevToRemoveMissing = 611, kStrSelectDev = 612, kStrIncompleteConfig = 613,
               kStrDevModified = 614, kStrDevToModifyMissing = 615, kStrBeginSearch = 616,
               kStrIpBlank = 618, kStrMaskBlank = 619, kStrGatewayBlank = 620, kStrDnsBlank = 621,
               kStrSameNetwork = 623, kStrNetModified = 624, kStrUnit = 625, kStrStopSearch = 626,
               kStrVisitMod = 627, kStrDevSerial = 628, kStrModifyType = 629, kStrNoHashChar = 630,
               kStrAutoGain = 631, kStrUnicast = 632, kStrMulticast = 633, kStrDecoderBusy = 634,
               kStrSelectModifyDev = 635, kStrPtzAddr = 636, kStrSelectDevice = 637,
               kStrRestored = 638, kStrDefaultConfig = 827, kStrAddFailed = 1066,
               kStrVss = 1082, kStrDomain = 1430, kStrPlatformRow = 1431, kStrDevSource = 1435,
               kStrLocalDev = 1436, kStrP2PDev = 1437, kStrDefaultGroupFixed = 1442,
               kStrCloudAddFailed = 1444, kStrCfgPort = 1445, kStrAlreadyAdded = 1476,
               kStrBatchIp = 1498, kStrChangingIp = 1500, kStrTotal = 1501, kStrDone = 1502,
               kStrIpChanged = 1503;
// Texts of this client's own.
constexpr UINT kStrRegisterFailed = 39201, kStrAskRemoveDev = 39202, kStrNetWriteFailed = 39203,
               kStrRestoreFailed = 39204, kStrAskNetWrite = 39205, kStrAskRestore = 39206,
               kStrIpChangeFailed = 39207, kStrCloudEmptyAddress = 39208,
               kStrGroupLastRemove = 39209, kStrPlatformLoginFailed = 39110,
               kStrMissingField = 39215, kStrDecoderType = 39240;

}  // namespace devpage
