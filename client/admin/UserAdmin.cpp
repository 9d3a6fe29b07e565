/*
 * Checks each request from the user, group and role forms and applies it to the three global
 * lists. An add, delete or modify runs its refusals first and returns at the first that fails, so
 * a refused request leaves the lists untouched. Records refer to each other by name, and a user
 * also carries a copy of its group's role name, so renames and deletions have to be carried
 * through the dependent lists here. Adds and modifies end by copying the stored record into the
 * caller's shown record, whose name the next modify uses to find what to change.
 */
#include "admin/UserAdmin.h"

#include <cstring>

#include "app/ConfigDocument.h"
#include "app/UserPassword.h"

namespace {

// Compares the whole name and minds case: "Admin" does not match "admin", so the protected names
// are protected in exactly that spelling.
bool Is(const char* field, const std::string& name) { return name == field; }

// Returns a pointer into the list itself, so writing through it changes the stored record. It
// stays valid until that record is removed; null means no match.
template <class T, class Pred>
T* FindIn(std::list<T>& list, Pred pred)
{
    for (T& r : list)
        if (pred(r))
            return &r;
    return nullptr;
}

// Leaves TVWallMap alone, as it is not among the form's rights: AddRole sets it to 0 and
// ModifyRole keeps the stored value.
void SetRights(ROLE_INFO& r, const RoleRights& x)
{
    r.SurPTZ = x.SurPTZ;
    r.Record = x.Record;
    r.Alarm = x.Alarm;
    r.PTZ = x.PTZ;
    r.UserManager = x.UserManager;
    r.HighLeve = x.HighLeve;
}

}  // namespace

std::string Trimmed(const std::string& text)
{
    const auto b = text.find_first_not_of(" \t\r\n");
    // Text of nothing but blanks gives an empty string. Otherwise, for "  ab \n", b is 2 and e is
    // 3, so two characters from position 2 remain: "ab".
    if (b == std::string::npos)
        return {};
    const auto e = text.find_last_not_of(" \t\r\n");
    return text.substr(b, e - b + 1);
}

USER_GROUP_INFO* UserAdmin::FindUserGroup(const std::string& name)
{
    return FindIn(g_lstUserGroupInfo, [&](const USER_GROUP_INFO& g) { return Is(g.GroupName, name); });
}

ROLE_INFO* UserAdmin::FindRole(const std::string& name)
{
    return FindIn(g_lstRoleInfo, [&](const ROLE_INFO& r) { return Is(r.RoleName, name); });
}

USER_INFO* UserAdmin::FindUser(const std::string& name)
{
    return FindIn(g_lstUserInfo, [&](const USER_INFO& u) { return Is(u.UserName, name); });
}

// An unknown group gives an empty role name. AddUser and ModifyUser check the group first, so they
// do not meet that case.
std::string UserAdmin::GetGroupRole(const std::string& group)
{
    const USER_GROUP_INFO* g = FindUserGroup(group);
    return g ? g->RoleName : "";
}

UserResult UserAdmin::AddGroup(const std::string& name, const std::string& role, USER_GROUP_INFO& shown)
{
    if (name.empty())
        return {676};
    if (!FindRole(role))
        return {677};
    if (FindUserGroup(name))
        return {678};
    USER_GROUP_INFO g{};
    CopyField(g.GroupName, name.c_str());
    CopyField(g.RoleName, role.c_str());
    g_lstUserGroupInfo.push_back(g);
    shown = g;
    return {679, true};
}

UserResult UserAdmin::DelGroup(const std::string& name)
{
    if (name.empty())
        return {680};
    if (name == kDefault)
        return {719};
    if (!FindUserGroup(name))
        return {683};
    // Asked only after the refusals, so the operator never confirms a deletion that cannot happen.
    // Cancel returns message 0 with nothing changed.
    if (!confirm(681))
        return {};
    // The group's users are deleted with it, not moved to another group.
    g_lstUserInfo.remove_if([&](const USER_INFO& u) { return Is(u.GroupName, name); });
    g_lstUserGroupInfo.remove_if([&](const USER_GROUP_INFO& g) { return Is(g.GroupName, name); });
    return {682, true};
}

UserResult UserAdmin::ModifyGroup(const std::string& name, const std::string& role, USER_GROUP_INFO& shown)
{
    // A copy, because the old name is still needed to find the group's users after the record has
    // been overwritten.
    const std::string old = shown.GroupName;
    if (old.empty())
        return {684};
    if (name.empty())
        return {685};
    // An unchanged name is let through, so that a group can be given another role without clashing
    // with itself.
    if (name != old && FindUserGroup(name))
        return {678};
    if (name == kDefault || old == kDefault)
        return {718};
    if (!FindRole(role))
        return {686};
    USER_GROUP_INFO* g = FindUserGroup(old);
    if (!g)
        return {688};
    CopyField(g->GroupName, name.c_str());
    CopyField(g->RoleName, role.c_str());
    // Moves the members along with the group: each takes the new group name and the new role,
    // otherwise they would point to a group that no longer exists.
    for (USER_INFO& u : g_lstUserInfo) {
        if (!Is(u.GroupName, old))
            continue;
        CopyField(u.GroupName, name.c_str());
        CopyField(u.RoleName, role.c_str());
    }
    shown = *g;
    return {687, true};
}

UserResult UserAdmin::AddUser(const std::string& name, const std::string& group, const std::string& password,
                              const std::string& confirmation, USER_INFO& shown)
{
    if (name.empty())
        return {689};
    if (password.empty() || confirmation.empty())
        return {690};
    if (!FindUserGroup(group))
        return {691};
    if (password != confirmation)
        return {kStrPasswordMismatch};
    if (FindUser(name))
        return {692};
    USER_INFO u{};
    CopyField(u.UserName, name.c_str());
    SetTypedPassword(u.Password, password.c_str());
    // The role is not chosen per user; it is taken from the group.
    CopyField(u.RoleName, GetGroupRole(group).c_str());
    CopyField(u.GroupName, group.c_str());
    g_lstUserInfo.push_back(u);
    shown = u;
    return {693, true};
}

UserResult UserAdmin::DelUser(const std::string& name)
{
    if (name.empty())
        return {694};
    if (name == kAdmin)
        return {695};
    if (!FindUser(name))
        return {697};
    g_lstUserInfo.remove_if([&](const USER_INFO& u) { return Is(u.UserName, name); });
    return {696, true};
}

UserResult UserAdmin::ModifyUser(const std::string& name, const std::string& group, const std::string& password,
                                 const std::string& confirmation, USER_INFO& shown)
{
    const std::string old = shown.UserName;
    if (old.empty())
        return {698};
    if (name.empty())
        return {699};
    // Both fields left empty keep the password; one of them alone is not
    // enough to change it.
    const bool keep = password.empty() && confirmation.empty();
    // Typing "abc" in one field and nothing in the other is refused here, before the two are
    // compared.
    if (!keep && (password.empty() || confirmation.empty()))
        return {700};
    if (!FindUserGroup(group))
        return {701};
    // Only a session logged in as admin may save a record under the name admin.
    if (name == kAdmin && std::strcmp(g_LoginSession.UserName, kAdmin) != 0)
        return {715};
    if (!keep && password != confirmation)
        return {kStrPasswordMismatch};
    if (name != old && FindUser(name))
        return {692};
    USER_INFO* u = FindUser(old);
    if (!u)
        return {703};
    CopyField(u->UserName, name.c_str());
    CopyField(u->GroupName, group.c_str());
    if (!keep)
        SetTypedPassword(u->Password, password.c_str());
    // Read again from the group, since the user may have been moved to one with another role.
    CopyField(u->RoleName, GetGroupRole(group).c_str());
    shown = *u;
    return {702, true};
}

UserResult UserAdmin::AddRole(const std::string& name, const RoleRights& rights, ROLE_INFO& shown)
{
    if (name.empty())
        return {704};
    if (FindRole(name))
        return {705};
    ROLE_INFO r{};
    CopyField(r.RoleName, name.c_str());
    SetRights(r, rights);
    r.TVWallMap = 0;
    g_lstRoleInfo.push_back(r);
    shown = r;
    return {706, true};
}

// Users are matched by group name, not by their own role copy. erase returns the next group, so
// the loop advances by itself only when it keeps one.
void UserAdmin::RemoveGroupsOfRole(const std::string& role)
{
    for (auto g = g_lstUserGroupInfo.begin(); g != g_lstUserGroupInfo.end();) {
        if (!Is(g->RoleName, role)) {
            ++g;
            continue;
        }
        const std::string group = g->GroupName;
        g_lstUserInfo.remove_if([&](const USER_INFO& u) { return Is(u.GroupName, group); });
        g = g_lstUserGroupInfo.erase(g);
    }
}

UserResult UserAdmin::DelRole(const std::string& name)
{
    if (name.empty())
        return {707};
    if (name == kDefault)
        return {716};
    if (!FindRole(name))
        return {710};
    if (!confirm(708))
        return {};
    // Groups and their users go before the role, so none is left naming a deleted role.
    RemoveGroupsOfRole(name);
    g_lstRoleInfo.remove_if([&](const ROLE_INFO& r) { return Is(r.RoleName, name); });
    return {709, true};
}

UserResult UserAdmin::ModifyRole(const std::string& name, const RoleRights& rights, ROLE_INFO& shown)
{
    const std::string old = shown.RoleName;
    if (old.empty())
        return {711};
    if (name.empty())
        return {712};
    if (name != old && FindRole(name))
        return {705};
    if (name == kDefault || old == kDefault)
        return {kStrDefaultRoleFixed};
    ROLE_INFO* r = FindRole(old);
    if (!r)
        return {714};
    CopyField(r->RoleName, name.c_str());
    SetRights(*r, rights);
    // Groups and users each store the role name, so a rename must reach both lists. The rights
    // live only in the role record and need no copying.
    for (USER_GROUP_INFO& g : g_lstUserGroupInfo)
        if (Is(g.RoleName, old))
            CopyField(g.RoleName, name.c_str());
    for (USER_INFO& u : g_lstUserInfo)
        if (Is(u.RoleName, old))
            CopyField(u.RoleName, name.c_str());
    shown = *r;
    return {713, true};
}
