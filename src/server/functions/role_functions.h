#pragma once

#include <QVariantMap>

namespace tarvio {

class FunctionRegistry;
struct FunctionContext;

// "updateRolePermissions" {roleId, permissions}: an administrator of the role's company sets the
// role's privileges, and every holder of the role (its users documents keep a copy of them)
// gets the same list, in the same commit (the first holders) and in the commits right after
// (the rest), so that what the privileges page reports is what holds. Answers
// {roleId, permissions, holders}.
class RoleFunctions {
public:
    static void registerIn(FunctionRegistry &registry);

    static QVariantMap updateRolePermissions(const FunctionContext &context, const QVariantMap &data);
};

} // namespace tarvio
