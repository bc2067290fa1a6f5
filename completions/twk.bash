# bash completion for twk(1): options, the words that --size, --pixel-format
# and --format take, and file names for the input and the output.
# Installed as share/bash-completion/completions/twk, where bash-completion
# loads it the first time twk is completed; works on its own too, with
# `source twk.bash`.

_twk_files()
{
    local IFS=$'\n'
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -P "${2-}" -f -- "$1"))
}

_twk()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    local prefix=
    COMPREPLY=()

    # --name=value: bash splits it at the = (as COMP_WORDBREAKS has it by
    # default) into --name, = and value; without that split it is one word.
    if [[ $cur == = ]]; then
        cur=
    elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    elif [[ $cur == --*=* ]]; then
        prev=${cur%%=*}
        prefix=$prev=
        cur=${cur#*=}
    fi

    # A word after -- is an input name, whatever it starts with.
    local i
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ ${COMP_WORDS[i]} == -- ]]; then
            _twk_files "$cur"
            return
        fi
    done

    case $prev in
        -s | --size)
            COMPREPLY=($(compgen -P "$prefix" -W 'hd sd hd720 hd1080 2k 4k uhd2160 uhd4320 ntsc pal' -- "$cur"))
            return
            ;;
        -p | --pixel-format)
            COMPREPLY=($(compgen -P "$prefix" -W 'uyvy yuyv yuv420p nv12 yuv422p yuv444p gray v210 yuv420p10le yuv422p10le yuv444p10le gray10le' -- "$cur"))
            return
            ;;
        -f | --format)
            COMPREPLY=($(compgen -P "$prefix" -W 'raw y4m pgm png' -- "$cur"))
            return
            ;;
        -i | --input | -o | --output)
            _twk_files "$cur" "$prefix"
            return
            ;;
        --depth)
            COMPREPLY=($(compgen -P "$prefix" -W '8 10' -- "$cur"))
            return
            ;;
        --interlace)
            COMPREPLY=($(compgen -P "$prefix" -W 'progressive tff bff' -- "$cur"))
            return
            ;;
        --header | --start | --frames | --rate | --sar | --level)
            # A number: nothing to offer.
            return
            ;;
    esac

    if [[ $cur == -* ]]; then
        local options='--size --input --output --header --start --frames --pixel-format
            --depth --format --rate --interlace --sar --level --overwrite --quiet --verbose --help --version'
        [[ $cur != --* ]] && options+=' -s -i -o -p -f -y -q -v -h -V'
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi

    _twk_files "$cur"
}

complete -F _twk twk
