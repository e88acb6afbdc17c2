// The devices an account has signed in from; removing one ends its sessions at once.
#include "auth/state.hpp"

namespace selmora::demo::auth {

// Lists the account's devices with the caller's own device first, then the others with the larger
// formatted last_seen string first. An unknown user gets an empty list, not an error.
std::vector<DeviceView> Accounts::devices(const Principal& who) const {
    std::shared_lock lock(m_state->mutex);
    std::vector<DeviceView> out;
    auto it = m_state->users.find(who.user_id);
    if (it == m_state->users.end())
        return out;
    for (const auto& [id, device] : it->second.devices)
        out.push_back(
            DeviceView{id, device.label, id == who.device_id, format_iso_datetime(device.last_seen)});
    std::stable_sort(out.begin(), out.end(), [](const DeviceView& a, const DeviceView& b) {
        return a.current != b.current ? a.current : a.last_seen > b.last_seen;
    });
    return out;
}

// A device id that is not on the caller's own account answers not_found. The device row and every
// session family of that device go in one transaction, and memory follows. With those families
// revoked, the device's access and refresh tokens fail at once.
Result<std::monostate> Accounts::delete_device(const Principal& who, const std::string& device_id) {
    std::unique_lock lock(m_state->mutex);
    auto it = m_state->users.find(who.user_id);
    if (it == m_state->users.end() || !it->second.devices.contains(device_id))
        return area_error(ErrorKind::not_found, "No such device on this account.");
    m_state->store.write([&](store::Transaction& tx) {
        tx.run("DELETE FROM devices WHERE user_id = ? AND device_id = ?", who.user_id, device_id);
        State::revoke_families_sql(tx, who.user_id, &device_id);
    });
    it->second.devices.erase(device_id);
    m_state->revoke_families(who.user_id, &device_id);
    return std::monostate{};
}

} // namespace selmora::demo::auth
