# Which library may include which: run as
#   cmake -DSOURCE_DIR=<tree with src/> -DWIDGET_HEADERS=<QtWidgets include folder> -P check_includes.cmake
# It fails, listing every offending line, when a file includes a header of a library it must not use:
#   - a domain library, or a header of platform: a widget header (platform's system dialogs use
#     Widgets inside their sources only), `ui/`, `shell/`, or a feature UI library;
#   - a domain library: another subsystem's domain library that is not below it;
#   - `ui/`: the frame or a feature UI library;
#   - a feature UI library: another feature UI library or `app/`;
#   - anyone but the backend's sources, the network server and the console: `server/`.
#   - inside `server/`: the engine and the rules never `server/functions/`, the engine never
#     `server/rules/`, and no room (`engine/`, `accounts/`, `rules/`, `functions/`) the core
#     (`server/server_core.h`), which alone knows every function module.
#   - anyone: a header named from the file's own folder upwards (`../`);
#   - anyone: the tests' support headers (`support/…`, which hold the way to the embedded engine).
# Includes in angle brackets count as well when they name a folder of src/ (`<ui/snack_bar.h>`).
# It also reads the link lines of the feature UI libraries' CMakeLists.txt: a feature UI library
# links only domain libraries, `tarvio_ui` and `tarvio_shell` (besides Qt and the like).
# A top folder of src/ that is none of the known layers is a feature UI library.
# With -DSELF_TEST=ON it plants each kind of violation in a scratch tree under BINARY_DIR and
# fails unless the check finds every one of them and passes the clean tree.

cmake_minimum_required(VERSION 3.25)

set(tarvio_layers protocol server backend net console platform domain ui shell app)

# What each domain library may use besides itself: the graph has no circle.
set(domain_company_uses "")
set(domain_places_uses company)
set(domain_people_uses company places)
set(domain_calendar_uses company places people)
set(domain_sales_uses company)
set(domain_worktime_uses company places people calendar)
set(domain_admin_uses company places people)
set(domain_studio_uses company)
set(domain_fuel_uses company)
set(domain_territory_uses company places)

function(tarvio_widget_names out)
  file(GLOB names RELATIVE ${WIDGET_HEADERS} ${WIDGET_HEADERS}/Q*)
  list(FILTER names EXCLUDE REGEX "\\.")
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# The areas a file of `top` (and `sub` below domain/) may include with "area/…".
function(tarvio_allowed_areas top sub out)
  set(base protocol)
  if(top STREQUAL "protocol")
    set(allowed protocol)
  elseif(top STREQUAL "server")
    set(allowed protocol server)
  elseif(top STREQUAL "backend")
    set(allowed protocol backend server)
  elseif(top STREQUAL "net")
    set(allowed protocol backend server net)
  elseif(top STREQUAL "console")
    set(allowed protocol server console platform)
  elseif(top STREQUAL "platform")
    set(allowed protocol backend platform)
  elseif(top STREQUAL "domain")
    set(allowed protocol backend platform "domain/${sub}")
    foreach(used IN LISTS domain_${sub}_uses)
      list(APPEND allowed "domain/${used}")
    endforeach()
  elseif(top STREQUAL "ui")
    set(allowed protocol backend platform domain/company ui)
  elseif(top STREQUAL "shell")
    set(allowed protocol backend platform domain/company ui shell)
  elseif(top STREQUAL "app")
    set(allowed ALL)
  else()
    # A feature UI library: the domain libraries, the kit, the frame and itself.
    set(allowed protocol backend platform domain ui shell ${top})
  endif()
  set(${out} ${allowed} PARENT_SCOPE)
endfunction()

# Why a file in the room `room` of server/ must not include a header of `target` (a room, or a
# file at the top of server/ without its ending); empty when it may.
function(tarvio_server_room_finding room target out)
  set(found "")
  if(target STREQUAL "server_core")
    set(found "only the core's own files know the core")
  elseif(room MATCHES "^(engine|rules)$" AND target STREQUAL "functions")
    set(found "server/${room} must not use the server functions")
  elseif(room STREQUAL "engine" AND target STREQUAL "rules")
    set(found "the engine knows the rules only as its AccessPolicy")
  endif()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The project's own libraries a feature UI library in `top` links that it must not: anything but
# the domain libraries, the kit and the frame.
function(tarvio_check_links root top out)
  set(found "")
  set(listfile ${root}/src/${top}/CMakeLists.txt)
  if(EXISTS ${listfile})
    file(READ ${listfile} text)
    string(REGEX REPLACE "#[^\n]*" "" text "${text}")
    string(REGEX MATCHALL "(tarvio_library|target_link_libraries)[ \t\r\n]*\\([^)]*\\)" calls "${text}")
    foreach(call IN LISTS calls)
      string(REGEX REPLACE "^[a-z_]+[ \t\r\n]*\\(" "" arguments "${call}")
      string(REGEX MATCHALL "[A-Za-z0-9_:]+" names "${arguments}")
      # The first name is the library itself.
      list(POP_FRONT names)
      foreach(name IN LISTS names)
        if(name MATCHES "^tarvio_" AND NOT name MATCHES "^tarvio_(domain_[a-z_]+|ui|shell)$")
          list(APPEND found "src/${top}/CMakeLists.txt: links ${name} (a feature library links only domain libraries, tarvio_ui and tarvio_shell)")
        endif()
      endforeach()
    endforeach()
  endif()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(tarvio_check_tree root out)
  tarvio_widget_names(widget_names)
  file(GLOB_RECURSE files RELATIVE ${root}/src ${root}/src/*.h ${root}/src/*.cpp)
  file(GLOB tops RELATIVE ${root}/src ${root}/src/*)
  set(found "")
  foreach(top IN LISTS tops)
    if(IS_DIRECTORY ${root}/src/${top} AND NOT top IN_LIST tarvio_layers)
      tarvio_check_links(${root} ${top} link_findings)
      list(APPEND found ${link_findings})
    endif()
  endforeach()
  foreach(file IN LISTS files)
    string(REPLACE "/" ";" parts "${file}")
    list(GET parts 0 top)
    set(sub "")
    if(top STREQUAL "domain")
      list(GET parts 1 sub)
    endif()
    set(room "")
    list(LENGTH parts depth)
    if(top STREQUAL "server" AND depth GREATER 2)
      list(GET parts 1 room)
    endif()
    tarvio_allowed_areas("${top}" "${sub}" allowed)
    file(STRINGS ${root}/src/${file} lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS lines)
      set(bad "")
      set(own_area FALSE)
      if(line MATCHES "#[ \t]*include[ \t]*([\"<])([a-z_]+)/([a-z_]+)/?")
        set(area ${CMAKE_MATCH_2})
        set(area_sub ${CMAKE_MATCH_3})
        if(CMAKE_MATCH_1 STREQUAL "\"" OR area IN_LIST tops OR area IN_LIST tarvio_layers)
          set(own_area TRUE)
        endif()
      endif()
      if(line MATCHES "#[ \t]*include[ \t]*[\"<][^\">]*\\.\\./")
        set(bad "includes name their library, never ../")
      elseif(line MATCHES "#[ \t]*include[ \t]*[\"<]support/")
        set(bad "the tests' support headers are for tests and benchmarks only")
      elseif(own_area)
        if(area STREQUAL "server" AND NOT top MATCHES "^(server|net|console)$"
           AND NOT (top STREQUAL "backend" AND file MATCHES "\\.cpp$"))
          set(bad "the engine is reached through the backend API only")
        elseif(top STREQUAL "server" AND area STREQUAL "server" AND room)
          tarvio_server_room_finding("${room}" "${area_sub}" bad)
        elseif(NOT "ALL" IN_LIST allowed AND NOT area STREQUAL top)
          if(area STREQUAL "domain")
            if(NOT "domain" IN_LIST allowed AND NOT "domain/${area_sub}" IN_LIST allowed)
              set(bad "domain/${area_sub} is not below ${top}${sub}")
            endif()
          elseif(NOT area IN_LIST allowed)
            set(bad "${top} must not use ${area}")
          endif()
        elseif(top STREQUAL "domain" AND area STREQUAL "domain" AND NOT "domain/${area_sub}" IN_LIST allowed)
          set(bad "domain/${sub} must not use domain/${area_sub}")
        endif()
      elseif((top MATCHES "^(domain|protocol|server|backend|console)$"
              OR (top STREQUAL "platform" AND file MATCHES "\\.h$"))
             AND line MATCHES "#[ \t]*include[ \t]*<(QtWidgets/)?(Q[A-Za-z]+)>")
        if(CMAKE_MATCH_1 OR CMAKE_MATCH_2 IN_LIST widget_names)
          set(bad "${top} is built without widgets")
        endif()
      endif()
      if(bad)
        string(STRIP "${line}" shown)
        list(APPEND found "src/${file}: ${shown} (${bad})")
      endif()
    endforeach()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(tarvio_plant root relative text)
  file(WRITE ${root}/src/${relative} "${text}\n")
endfunction()

if(NOT SELF_TEST)
  tarvio_check_tree(${SOURCE_DIR} violations)
  if(violations)
    list(JOIN violations "\n  " shown)
    message(FATAL_ERROR "Includes across the layers:\n  ${shown}")
  endif()
  message(STATUS "Includes follow the layers")
  return()
endif()

# Self-test: one scratch tree per planted fault, plus a clean one.
set(scratch ${BINARY_DIR}/include_check_self_test)
file(REMOVE_RECURSE ${scratch})
set(clean ${scratch}/clean)
tarvio_plant(${clean} "domain/company/a.h" "#include \"backend/documents.h\"\n#include <QColor>")
tarvio_plant(${clean} "domain/worktime/b.cpp" "#include \"domain/people/p.h\"\n#include \"domain/calendar/e.h\"")
tarvio_plant(${clean} "worktime/page.cpp" "#include \"shell/navigator.h\"\n#include \"ui/snack_bar.h\"\n#include \"domain/worktime/b.h\"\n#include <QWidget>")
tarvio_plant(${clean} "backend/embedded_connector.cpp" "#include \"server/server_core.h\"")
tarvio_plant(${clean} "server/server_core.cpp" "#include \"server/functions/profile_functions.h\"\n#include \"server/rules/access_rules.h\"")
tarvio_plant(${clean} "server/functions/profile_functions.cpp" "#include \"server/rules/access_rules.h\"\n#include \"server/engine/document_engine.h\"\n#include \"server/file_store.h\"")
tarvio_plant(${clean} "server/rules/access_rules.cpp" "#include \"server/engine/document_engine.h\"\n#include \"server/accounts/account_service.h\"\n#include \"collection_rules.h\"")
tarvio_plant(${clean} "app/main.cpp" "#include \"worktime/page.h\"\n#include \"calendar/month.h\"")
tarvio_plant(${clean} "admin/page.cpp" "#include <ui/snack_bar.h>\n#include <openssl/sha.h>\n#include <sys/types.h>")
tarvio_plant(${clean} "worktime/CMakeLists.txt" "# links tarvio_server only in a comment\ntarvio_library(tarvio_worktime\n  SOURCES \${worktime_sources}\n  PUBLIC_LIBS tarvio_domain_worktime tarvio_shell tarvio_ui Qt6::Widgets\n)\ntarvio_version_in(page.cpp)")
tarvio_check_tree(${clean} clean_violations)
if(clean_violations)
  message(FATAL_ERROR "The check refused a clean tree: ${clean_violations}")
endif()

set(cases
  "feature_to_feature|calendar/month.cpp|#include \"worktime/report_page.h\""
  "feature_to_server|worktime/page.cpp|#include \"server/document_engine.h\""
  "shell_to_server|shell/frame.cpp|#include \"server/server_core.h\""
  "backend_header_to_server|backend/documents.h|#include \"server/document_engine.h\""
  "domain_to_widgets|domain/company/holder.cpp|#include <QLabel>"
  "domain_to_widgets_module|domain/people/p.cpp|#include <QtWidgets/QWidget>"
  "domain_to_ui|domain/worktime/model.cpp|#include \"ui/snack_bar.h\""
  "domain_to_shell|domain/company/x.cpp|#include \"shell/navigator.h\""
  "domain_upwards|domain/people/p.cpp|#include \"domain/worktime/work_session.h\""
  "domain_sideways|domain/sales/s.cpp|#include \"domain/people/employee.h\""
  "domain_to_feature|domain/worktime/w.cpp|#include \"worktime/report_page.h\""
  "platform_to_widgets|platform/thing.h|#include <QWidget>"
  "ui_to_shell|ui/kit.cpp|#include \"shell/navigator.h\""
  "feature_to_app|worktime/page.cpp|#include \"app/route_table.h\""
  "angle_feature_to_feature|calendar/month.cpp|#include <worktime/report_page.h>"
  "angle_domain_to_ui|domain/company/x.cpp|#include <ui/snack_bar.h>"
  "angle_ui_to_server|ui/kit.cpp|#include <server/server_core.h>"
  "parent_folder|worktime/page.cpp|#include \"../worktime/b.h\""
  "parent_folder_angle|ui/kit.cpp|#include <../ui/snack_bar.h>"
  "test_support_in_app|app/main.cpp|#include \"support/embedded_core.h\""
  "test_support_in_page|worktime/page.cpp|#include <support/embedded_core.h>"
  "engine_to_functions|server/engine/document_engine.cpp|#include \"server/functions/function_registry.h\""
  "rules_to_functions|server/rules/invitations.cpp|#include \"server/functions/profile_functions.h\""
  "engine_to_rules|server/engine/listener_hub.cpp|#include <server/rules/access_rules.h>"
  "room_to_core|server/functions/role_functions.cpp|#include \"server/server_core.h\""
  "feature_links_feature|worktime/CMakeLists.txt|tarvio_library(tarvio_worktime\n  SOURCES x.cpp\n  PUBLIC_LIBS tarvio_domain_worktime tarvio_shell tarvio_ui tarvio_admin\n)"
  "feature_links_server|worktime/CMakeLists.txt|tarvio_library(tarvio_worktime SOURCES x.cpp)\ntarvio_version_in(x.cpp)\ntarvio_library(tarvio_worktime_extra SOURCES y.cpp)\ntarget_link_libraries(tarvio_worktime PRIVATE tarvio_server)"
  "feature_links_app|admin/CMakeLists.txt|target_link_libraries(tarvio_admin PUBLIC tarvio_ui\n  tarvio_app)"
)
foreach(entry IN LISTS cases)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 name)
  list(GET fields 1 relative)
  list(GET fields 2 text)
  set(tree ${scratch}/${name})
  file(COPY ${clean}/src DESTINATION ${tree})
  tarvio_plant(${tree} ${relative} "${text}")
  tarvio_check_tree(${tree} planted)
  list(LENGTH planted count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "Planted fault '${name}' gave ${count} findings: ${planted}")
  endif()
  message(STATUS "found ${name}: ${planted}")
endforeach()
message(STATUS "The include check finds every planted fault")
