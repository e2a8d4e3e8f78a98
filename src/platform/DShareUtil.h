#pragma once
// Sharing to other applications. No sharing provider is connected; the class is exported to the
// scripts so that their checks for it succeed, and has no members.

namespace halvorn {

class DShareUtil {};

}  // namespace halvorn
