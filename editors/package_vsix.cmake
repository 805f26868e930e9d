# Packages the extension in FOLDER into OUT with the packaging tool VSCE run by NODE, as `npm run
# package` does; says how to get the tool when it is missing. Run with cmake -P.
if(NOT NODE OR NOT EXISTS "${VSCE}")
    message(FATAL_ERROR "The VS Code extension cannot be packaged: it needs Node.js and the packaging tool "
                        "in ${FOLDER}/node_modules. Run scripts/setup.sh (it installs nodejs and npm and runs "
                        "npm ci there).")
endif()
get_filename_component(out_folder "${OUT}" DIRECTORY)
file(MAKE_DIRECTORY "${out_folder}")
# Written beside the result first, so an interrupted run leaves no half-written package under its name.
execute_process(COMMAND "${NODE}" "${VSCE}" package --no-dependencies --skip-license --allow-missing-repository
                        --out "${OUT}.part"
                WORKING_DIRECTORY "${FOLDER}" RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
    file(REMOVE "${OUT}.part")
    message(FATAL_ERROR "Packaging the VS Code extension failed:\n${output}")
endif()
file(RENAME "${OUT}.part" "${OUT}")
