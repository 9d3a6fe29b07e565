// The rules of the local accounts: users, user groups and roles with their
// refusals, cascades and protected names ("admin", group "default", role
// "default"). Works on g_lstUserInfo, g_lstUserGroupInfo and g_lstRoleInfo
// (UI thread); every operation returns the message id to show and says
// whether a list changed (the caller then saves and refreshes the trees).
// Names are GBK and compare exactly.
#pragma once

#include <functional>
#include <string>

#include "app/ConfigRecords.h"
#include "platform/WinTypes.h"

struct UserResult {
    UINT msg = 0;
    bool changed = false;
};

// The six rights a role form edits.
struct RoleRights {
    int SurPTZ = 0, Record = 0, Alarm = 0, PTZ = 0, UserManager = 0, HighLeve = 0;
};

class UserAdmin {
public:
    static constexpr char kAdmin[] = "admin";
    static constexpr char kDefault[] = "default";
    static constexpr UINT kStrPasswordMismatch = 39461;
    static constexpr UINT kStrDefaultRoleFixed = 39463;

    // Asks the operator a question (OK/Cancel); true = go on.
    std::function<bool(UINT msg)> confirm = [](UINT) { return true; };

    USER_GROUP_INFO* FindUserGroup(const std::string& name);
    ROLE_INFO* FindRole(const std::string& name);
    USER_INFO* FindUser(const std::string& name);
    std::string GetGroupRole(const std::string& group);

    // shown: the record the form showed (empty name: none); it becomes the
    // new or changed record.
    UserResult AddGroup(const std::string& name, const std::string& role, USER_GROUP_INFO& shown);
    UserResult DelGroup(const std::string& name);
    UserResult ModifyGroup(const std::string& name, const std::string& role, USER_GROUP_INFO& shown);

    // Passwords as typed: always stored as their digest. On modify, both
    // fields empty keep the stored password.
    UserResult AddUser(const std::string& name, const std::string& group, const std::string& password,
                       const std::string& confirmation, USER_INFO& shown);
    UserResult DelUser(const std::string& name);
    UserResult ModifyUser(const std::string& name, const std::string& group, const std::string& password,
                          const std::string& confirmation, USER_INFO& shown);

    UserResult AddRole(const std::string& name, const RoleRights& rights, ROLE_INFO& shown);
    UserResult DelRole(const std::string& name);
    UserResult ModifyRole(const std::string& name, const RoleRights& rights, ROLE_INFO& shown);

    // Removes every group with this role and the users of those groups.
    void RemoveGroupsOfRole(const std::string& role);
};

std::string Trimmed(const std::string& text);
