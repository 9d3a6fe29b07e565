#!/usr/bin/env bash
# Writes a program folder's Config/UserInfo.xml as a first start and a login
# would leave it: the administrator "admin" with the given password (stored
# as its digest), the password saved and automatic login on, so a client
# started there logs in by itself. For unattended runs (tests, the manual's
# pictures); an existing file is replaced.
#   scripts/write-user-file.sh <program folder> <password>
set -euo pipefail
[[ $# -eq 2 ]] || { echo "usage: $0 <program folder> <password>" >&2; exit 2; }
mkdir -p -m 700 "$1/Config"
digest=$(printf '%s' "$2" | md5sum | cut -c1-32 | tr a-f A-F)
cat > "$1/Config/UserInfo.xml" <<XML
<?xml version="1.0" encoding="gb2312" ?>
<UserInfo>
<DispInfoSetting><Title>QJ</Title><ExitConfirm>0</ExitConfirm></DispInfoSetting>
<mlog>1</mlog>
<LoginSetting><AutoLogin>1</AutoLogin></LoginSetting>
<LoginList><Login><UserName>admin</UserName><Password>$digest</Password><SaveFlg>1</SaveFlg><LastUsingFlg>1</LastUsingFlg></Login></LoginList>
<UserList><User><UserName>admin</UserName><Password>$digest</Password><GroupName>default</GroupName><RoleName>default</RoleName></User></UserList>
<GroupList><Group><GroupName>default</GroupName><RoleName>default</RoleName></Group></GroupList>
<RoleList><Role><RoleName>default</RoleName><SurPTZ>1</SurPTZ><Record>1</Record><Alarm>1</Alarm><PTZ>1</PTZ><UserManager>1</UserManager><HighLeve>0</HighLeve></Role></RoleList>
</UserInfo>
XML
