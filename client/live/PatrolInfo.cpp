/*
 * Moves tours between the XML file and the list held in memory, and renames devices in either
 * place. In memory a decoder tour's text carries its stream as a suffix, while the file holds the
 * device part as element text and the stream in a StreamType attribute; ReadPoint and
 * MakePatrolElement convert between the two. WritePatrolFile reads the file afresh for every save
 * and changes just the tour or texts concerned, falling back to the full list in the job when the
 * file has to be replaced.
 */
#include "live/PatrolInfo.h"

#include <cstdio>
#include <cstring>

#include "app/ConfigDocument.h"
#include "app/Log.h"
#include "live/PatrolDevName.h"

const char kDefaultPatrolText[] =
    "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n"
    "\t\t\t\t\t\t   <PatrolList>\n"
    "\t\t\t\t\t\t   </PatrolList>";

namespace {

const char kFileName[] = "PatrolInfo.xml";

// A device text with its suffix; the device part is cut so that the suffix
// always survives in the 256-byte field.
void SetWithSuffix(char (&field)[256], const char* text, int stream)
{
    const char* suffix = stream != 0 ? kSubStreamSuffix : kMainStreamSuffix;
    // The two bytes taken off are the ':' and the terminating NUL. With "MainStream" the device
    // part may use 256 - 2 - 10 = 244 bytes, with "SubStream" 245.
    const std::size_t room = sizeof field - 1 - 1 - std::strlen(suffix);
    char device[256];
    CopyField(device, room + 1, text);
    CopyField(field, (std::string(device) + ":" + suffix).c_str());
}

// Builds one point from its XML element. Missing children are read through GetElementText like
// present ones, and p starts zeroed.
PATROL_POINT_INFO ReadPoint(const TiXmlElement* point, bool paneTour)
{
    PATROL_POINT_INFO p{};
    CopyField(p.DispMode, GetElementText(point->FirstChildElement("DispMode")));
    CopyField(p.StayTime, GetElementText(point->FirstChildElement("StayTime")));
    for (int k = 0; k < kPatrolSlots; ++k) {
        const std::string tag = "DevName" + std::to_string(k + 1);
        const TiXmlElement* e = point->FirstChildElement(tag.c_str());
        const char* text = GetElementText(e);
        const char* stream = e ? e->Attribute("StreamType") : nullptr;
        // The suffix is added only for a decoder tour whose element has a StreamType.
        // MakePatrolElement writes that attribute for pane tours too, so paneTour must be tested
        // or their texts would gain a suffix on reload.
        if (*text && !paneTour && stream)
            SetWithSuffix(p.DevName[k], text, XmlNumber(stream));
        else
            CopyField(p.DevName[k], text);
    }
    return p;
}

// Builds a detached element; the caller must link it into a document, which then owns and deletes
// it.
TiXmlElement* MakePatrolElement(const PATROL_INFO& tour)
{
    auto* patrol = new TiXmlElement("Patrol");
    AppendTextElement(patrol, "DecodeName", tour.DecodeName);
    for (const PATROL_POINT_INFO& p : tour.lstPoint) {
        TiXmlElement* point = AppendElement(patrol, "Point");
        AppendTextElement(point, "StayTime", p.StayTime);
        AppendTextElement(point, "DispMode", p.DispMode);
        for (int k = 0; k < kPatrolSlots; ++k) {
            const std::string tag = "DevName" + std::to_string(k + 1);
            // An empty slot still gets its empty element, so a written point has the tags DevName1
            // to DevName16 whatever the number of channels shown.
            if (!p.DevName[k][0]) {
                AppendElement(point, tag.c_str());
                continue;
            }
            char name[kPatrolNameSize];
            int stream = 0;
            // The result is not needed: a text without a known suffix comes back whole in name,
            // and stream is set in that case too.
            ParsePatrolDevName(p.DevName[k], name, &stream);
            AppendTextElement(point, tag.c_str(), name)->SetAttribute("StreamType", stream);
        }
    }
    return patrol;
}

// Exact match, first entry wins. The pointer leads into renames, so it is good only as long as
// that vector is unchanged.
const PatrolRename* RenameOf(const std::vector<PatrolRename>& renames, const char* text)
{
    for (const PatrolRename& r : renames)
        if (r.from == text)
            return &r;
    return nullptr;
}

// The point texts of the file's tours renamed in place (the file keeps the
// device part, the stream in an attribute).
int RenameInFile(TiXmlElement* root, const std::vector<PatrolRename>& renames)
{
    int n = 0;
    for (TiXmlElement* e = root->FirstChildElement("Patrol"); e; e = e->NextSiblingElement("Patrol"))
        for (TiXmlElement* p = e->FirstChildElement("Point"); p; p = p->NextSiblingElement("Point"))
            for (TiXmlElement* d = p->FirstChildElement(); d; d = d->NextSiblingElement()) {
                // StayTime and DispMode are siblings of the device texts and must not be compared
                // with device names.
                if (std::strncmp(d->Value(), "DevName", 7) != 0)
                    continue;
                const PatrolRename* r = RenameOf(renames, GetElementText(d));
                if (!r)
                    continue;
                // Clear drops the child nodes but not the attributes, so StreamType survives the
                // rename.
                d->Clear();
                d->LinkEndChild(new TiXmlText(r->to.c_str()));
                ++n;
            }
    return n;
}

// Returns the first tour of that name, or null; with duplicates, later ones are left alone by the
// caller.
TiXmlElement* FindPatrol(TiXmlElement* root, const std::string& name)
{
    for (TiXmlElement* e = root->FirstChildElement("Patrol"); e; e = e->NextSiblingElement("Patrol"))
        if (name == GetElementText(e->FirstChildElement("DecodeName")))
            return e;
    return nullptr;
}

}  // namespace

int RenamePatrolPoints(std::list<PATROL_INFO>& tours, const std::vector<PatrolRename>& renames)
{
    int n = 0;
    for (PATROL_INFO& tour : tours)
        for (PATROL_POINT_INFO& p : tour.lstPoint)
            for (char(&text)[256] : p.DevName) {
                if (!text[0])
                    continue;
                char device[kPatrolNameSize];
                int stream = 0;
                // Renames are keyed by the device part, so the stream suffix is split off before
                // the look-up.
                ParsePatrolDevName(text, device, &stream);
                const PatrolRename* r = RenameOf(renames, device);
                if (!r)
                    continue;
                // The device part is a prefix of text, so what follows it is the suffix with its
                // ':' or nothing. Renaming "cam" to "door" turns "cam:SubStream" into
                // "door:SubStream".
                const std::string suffix = text + std::strlen(device);
                CopyField(text, (r->to + suffix).c_str());
                ++n;
            }
    return n;
}

int LoadPatrolFile(std::list<PATROL_INFO>& tours)
{
    tours.clear();
    const std::string path = ConfigFilePath(kFileName);
    TiXmlDocument doc;
    const ConfigLoad loaded = LoadConfigDocument(doc, path);
    if (loaded != ConfigLoad::Loaded) {
        // The result is -1 and tours stays empty whether or not the default is written; the
        // default goes out only when WantsDefault agrees, so another kind of failure leaves the
        // file as it is.
        if (WantsDefault(loaded))
            WriteConfigText(path, kDefaultPatrolText);
        return -1;
    }
    const TiXmlElement* root = doc.RootElement();
    for (const TiXmlElement* e = root->FirstChildElement("Patrol"); e; e = e->NextSiblingElement("Patrol")) {
        PATROL_INFO tour;
        CopyField(tour.DecodeName, GetElementText(e->FirstChildElement("DecodeName")));
        // The name decides how the points are read, so it must be known before the first
        // ReadPoint.
        const bool paneTour = IsPaneTourName(tour.DecodeName);
        for (const TiXmlElement* p = e->FirstChildElement("Point"); p; p = p->NextSiblingElement("Point"))
            tour.lstPoint.push_back(ReadPoint(p, paneTour));
        tours.push_back(std::move(tour));
    }
    return 0;
}

int WritePatrolFile(const PatrolSaveJob& job)
{
    const std::string path = ConfigFilePath(kFileName);
    TiXmlDocument doc;
    const ConfigLoad loaded = LoadConfigDocument(doc, path);
    if (loaded != ConfigLoad::Loaded) {
        WriteLog(-2, "Failed to load file, %s", path.c_str());
        if (!WantsDefault(loaded))
            return kPatrolLoadFailed;
        // Gone or kept aside: write every tour held, not only this one.
        doc.Clear();
        // Parsing the default text supplies the empty PatrolList root that the tours are linked
        // under. The job's list already holds the change, so neither tour nor renames is applied
        // again.
        doc.Parse(kDefaultPatrolText);
        for (const PATROL_INFO& tour : job.all)
            doc.RootElement()->LinkEndChild(MakePatrolElement(tour));
        return SaveConfigDocument(doc, path) ? kPatrolSaved : kPatrolWriteFailed;
    }
    TiXmlElement* root = doc.RootElement();
    // Renames take precedence over name and tour. When no text matched, the save counts as done
    // without touching the disk.
    if (!job.renames.empty())
        return RenameInFile(root, job.renames) == 0 || SaveConfigDocument(doc, path) ? kPatrolSaved
                                                                                      : kPatrolWriteFailed;
    TiXmlElement* old = FindPatrol(root, job.name);
    // The new element is appended after the old one is removed, which is why a saved tour moves to
    // the end.
    if (job.tour) {
        if (old)
            root->RemoveChild(old);
        root->LinkEndChild(MakePatrolElement(*job.tour));
    } else {
        if (!old)
            return kPatrolNotInFile;
        root->RemoveChild(old);
    }
    return SaveConfigDocument(doc, path) ? kPatrolSaved : kPatrolWriteFailed;
}
