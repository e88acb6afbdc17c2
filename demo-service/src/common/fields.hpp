#pragma once
// Reads members of a JSON request body and collects every problem as a 422 item
// {loc: ["body", name], msg, type}, so one answer lists all mistakes at once.
#include "common/area_error.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace selmora::demo {

class FieldReader {
  public:
    explicit FieldReader(const nlohmann::json& body) : m_body(body) {
        if (!body.is_object())
            m_issues.push_back(
                field_issue({"body"}, "The request body must be a JSON object.", "model_attributes_type"));
    }

    // Required text: missing or null → "Field required", another type → "must be text".
    std::string text(const std::string& name) { return text_or(name, true).value_or(std::string{}); }
    // Optional text: absent or null gives nullopt.
    std::optional<std::string> optional_text(const std::string& name) { return text_or(name, false); }
    std::optional<double> number(const std::string& name, bool required = true);
    std::optional<bool> boolean(const std::string& name, bool required = true);
    // A finite number from `lowest` to `highest`; anything else is a 422 item naming the field
    // ("{label} must be from {lowest} to {highest}.") and gives nullopt.
    std::optional<double> number_within(const std::string& name, double lowest, double highest,
                                        const std::string& label, bool required = true);
    const nlohmann::json* raw(const std::string& name) const {
        if (!m_body.is_object())
            return nullptr;
        auto it = m_body.find(name);
        return it == m_body.end() ? nullptr : &*it;
    }

    void add(const std::string& name, std::string msg, std::string type = "value_error") {
        m_issues.push_back(field_issue({"body", name}, std::move(msg), std::move(type)));
    }
    bool ok() const { return m_issues.empty(); }
    AreaError error() const { return invalid_input(m_issues); }

  private:
    std::optional<std::string> text_or(const std::string& name, bool required);
    const nlohmann::json* present(const std::string& name, bool required);

    const nlohmann::json& m_body;
    nlohmann::json m_issues = nlohmann::json::array();
};

} // namespace selmora::demo
