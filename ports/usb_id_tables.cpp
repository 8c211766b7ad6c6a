/*
 * Builds the lists of accepted USB IDs and tests device texts against them. A table starts as a
 * copy of a built-in array and then takes the entries parse_usb_id_list keeps from one environment
 * variable. The one-argument match_device_ids builds both tables again on each call, so a changed
 * variable takes effect at once and no state is shared.
 */
#include "ports/usb_id_tables.h"

#include <cstdlib>

namespace lumo {

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char to_upper_hex(char c) {
    return (c >= 'a' && c <= 'f') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

template <std::size_t N>
std::vector<std::string> table_with_additions(const std::array<std::string_view, N>& builtin,
                                              const char* variable) {
    std::vector<std::string> table(builtin.begin(), builtin.end());
    // getenv gives null for an unset variable, and the table then holds just the built-in IDs.
    // Duplicates are kept: they cannot alter a match.
    if (const char* extra = std::getenv(variable)) {
        for (std::string& id : parse_usb_id_list(extra)) table.push_back(std::move(id));
    }
    return table;
}

bool contains_any(const std::string& text, const std::vector<std::string>& ids) {
    for (const std::string& id : ids) {
        if (text.find(id) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> parse_usb_id_list(std::string_view text) {
    std::vector<std::string> ids;
    while (true) {
        const std::size_t comma = text.find(',');
        // After the last comma `comma` is npos, so substr takes the whole rest.
        const std::string_view entry = trimmed(text.substr(0, comma));
        if (entry.size() == 4) {
            std::string id;
            for (char c : entry) {
                if (!is_hex_digit(c)) break;
                id.push_back(to_upper_hex(c));
            }
            // A bad digit ended the loop early: "12G4" leaves "12", which is dropped here without
            // stopping the list.
            if (id.size() == 4) ids.push_back(std::move(id));
        }
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return ids;
}

std::vector<std::string> vendor_id_table() {
    return table_with_additions(builtin_vendor_ids, "LUMO_USB_VENDORS");
}

std::vector<std::string> product_id_table() {
    return table_with_additions(builtin_product_ids, "LUMO_USB_PRODUCTS");
}

bool match_device_ids(const std::string& instance_id) {
    return match_device_ids(instance_id, vendor_id_table(), product_id_table());
}

bool match_device_ids(const std::string& instance_id, const std::vector<std::string>& vendors,
                      const std::vector<std::string>& products) {
    return contains_any(instance_id, vendors) && contains_any(instance_id, products);
}

}  // namespace lumo
